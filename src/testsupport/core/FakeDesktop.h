#pragma once

#include "platform/system/DesktopServices.h"

#include <QString>
#include <QStringList>

namespace nuvexo::testing {

// The desktop of user "maria", installed while it lives: files it is asked to open are only
// listed, UserName can be made to fail as the system call does, and the desktop can be one that
// has no application for the files.
class FakeDesktop : public DesktopServices {
public:
    explicit FakeDesktop(QString folder = QStringLiteral("/home/maria/Desktop"));
    ~FakeDesktop() override;
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    QString UserName() override;
    QString DesktopFolder() override { return folder_; }
    void OpenFile(const QString& path) override;

    bool failUser = false;
    bool noOpener = false;
    QStringList opened;

private:
    QString folder_;
};

} // namespace nuvexo::testing
