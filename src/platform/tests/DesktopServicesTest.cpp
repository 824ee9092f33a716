/*
 * Runs the desktop services in a throwaway environment: one fixture points HOME and
 * XDG_CONFIG_HOME at a temporary folder, the other puts shell scripts at the front of PATH, and
 * both set the saved values again when they go out of scope. The tests then compare the folder,
 * the error text or the mark a script left with what the fixture set up. Since the environment
 * belongs to the whole process, a fixture has to outlive the calls that depend on it.
 */
#include "platform/system/DesktopServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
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
        // The file names the folder but nothing creates it, so a test can look at the answer both
        // before and after it exists.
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
    // The same object is asked again once the folder is there, so an answer remembered from the
    // first call would fail.
    ASSERT_TRUE(QDir(home.Path()).mkdir(QStringLiteral("Área de Trabalho")));
    EXPECT_EQ(desktop.DesktopFolder(), home.Path() + QStringLiteral("/Área de Trabalho"));
}

namespace {

// xdg-mime and xdg-open stand-ins on the PATH: the first names the given application (none: an
// empty answer), the second leaves a mark of what it was asked to open.
class DesktopTools {
public:
    explicit DesktopTools(const QString& application)
    {
        savedPath_ = qgetenv("PATH");
        write(QStringLiteral("xdg-mime"), QStringLiteral("#!/bin/sh\necho '%1'\n").arg(application));
        write(QStringLiteral("xdg-open"), QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\n").arg(Mark()));
        // The scripts' folder comes first, so that their names win over installed tools of the
        // same name.
        qputenv("PATH", folder_.path().toUtf8() + ':' + savedPath_);
    }
    ~DesktopTools() { qputenv("PATH", savedPath_); }
    QString Mark() const { return folder_.filePath(QStringLiteral("opened")); }

private:
    void write(const QString& name, const QString& script)
    {
        QFile file(folder_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        // Without the execute bit a search of PATH could not run the script.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir folder_;
    QByteArray savedPath_;
};

} // namespace

TEST(DesktopServices, AFileNothingOpensIsNamedInsteadOfHandedToXdgOpen)
{
    const QString workbook = QStringLiteral("/tmp/relatório de vendas.xlsx");
    {
        DesktopTools tools(QString{});
        try {
            SystemDesktopServices().OpenFile(workbook);
            ADD_FAILURE() << "no error";
        } catch (const NoOpenerError& error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("Nenhum programa deste computador abre arquivos .xlsx.\rO arquivo está em ") +
                          workbook);
        }
        // Checked while tools is alive, because the mark's folder is deleted with it.
        EXPECT_FALSE(QFile::exists(tools.Mark()));
    }
    DesktopTools tools(QStringLiteral("libreoffice-calc.desktop"));
    SystemDesktopServices().OpenFile(workbook);
    QFile mark(tools.Mark());
    // The script may still be running when OpenFile returns, so the mark gets up to 100 waits of
    // 50 ms, 5 s in all.
    for (int wait = 0; wait < 100 && !mark.exists(); ++wait)
        QThread::msleep(50);
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(mark.readAll()).trimmed(), workbook);
}

TEST(DesktopServices, SystemErrorsCarryTheCodeAndTheSystemsText)
{
    EXPECT_EQ(SystemError(13).message(), QStringLiteral("System Error.  Code: 13.\nPermission denied"));
    // Code 0 means that no error was recorded, so a fixed sentence stands in for code and text.
    EXPECT_EQ(SystemError(0).message(), QStringLiteral("A call to an OS function failed"));
    EXPECT_FALSE(SystemDesktopServices().UserName().isEmpty());
}
