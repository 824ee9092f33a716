#pragma once

#include "platform/system/Error.h"

#include <QString>

namespace nuvexo {

// Nothing on this machine opens files of that kind; the file itself is there, at its path.
class NoOpenerError : public Error {
public:
    explicit NoOpenerError(const QString& path);
};

// What the program asks of the user's desktop and system. Tests install their own, so that
// no real viewer is ever launched.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // The name of the effective user, from the system's user database; throws the system's
    // error when it cannot be read.
    virtual QString UserName() = 0;
    // The user's desktop folder as the desktop reports it, else the home folder.
    virtual QString DesktopFolder() = 0;
    // Opens the file in the desktop's default application for it, without a shell; throws
    // NoOpenerError when the desktop names no application for files of its kind, and Error naming
    // the file when the opener cannot be started.
    virtual void OpenFile(const QString& path) = 0;
};

class SystemDesktopServices : public DesktopServices {
public:
    QString UserName() override;
    QString DesktopFolder() override;
    void OpenFile(const QString& path) override;
};

// The services in use; the system's unless a test installed its own.
DesktopServices& Desktop();
void SetDesktop(DesktopServices* services); // nullptr restores the system's

// The error of a failed system call: "System Error.  Code: N." and the system's text on the
// next line, or "A call to an OS function failed" when there is no code.
Error SystemError(int code);

} // namespace nuvexo
