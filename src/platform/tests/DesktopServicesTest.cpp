#include "platform/system/DesktopServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace nuvexo;

namespace {

// A home whose desktop folder the desktop's user-dirs file names.
class DesktopHome {
public:
    DesktopHome()
    {
        savedHome_ = qgetenv("HOME");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral(".config")).toUtf8());
        QDir().mkpath(home_.filePath(QStringLiteral(".config")));
        QFile dirs(home_.filePath(QStringLiteral(".config/user-dirs.dirs")));
        dirs.open(QIODevice::WriteOnly);
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/Área de Trabalho\"\n");
    }
    ~DesktopHome()
    {
        qputenv("HOME", savedHome_);
        qputenv("XDG_CONFIG_HOME", savedConfig_);
    }
    QString Path() const { return home_.path(); }

private:
    QTemporaryDir home_;
    QByteArray savedHome_, savedConfig_;
};

} // namespace

TEST(DesktopServices, TheDesktopFolderFallsBackToTheHomeFolder)
{
    DesktopHome home;
    SystemDesktopServices desktop;
    EXPECT_EQ(desktop.DesktopFolder(), home.Path());
    ASSERT_TRUE(QDir(home.Path()).mkdir(QStringLiteral("Área de Trabalho")));
    EXPECT_EQ(desktop.DesktopFolder(), home.Path() + QStringLiteral("/Área de Trabalho"));
}

TEST(DesktopServices, SystemErrorsCarryTheCodeAndTheSystemsText)
{
    EXPECT_EQ(SystemError(13).message(), QStringLiteral("System Error.  Code: 13.\nPermission denied"));
    EXPECT_EQ(SystemError(0).message(), QStringLiteral("A call to an OS function failed"));
    EXPECT_FALSE(SystemDesktopServices().UserName().isEmpty());
}
