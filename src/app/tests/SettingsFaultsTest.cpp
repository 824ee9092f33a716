/*
 * Makes saving the connection settings fail in several ways and checks that the old settings come
 * through whole. The first suite goes through the window: a fault is arranged, the window is
 * shown, edited and closed, and then the error and the path are checked. The second calls the
 * writer directly as an ordinary user, so its test body has two parts: the outer run arranges the
 * file and compares it afterwards, and the step started by RunStepAsOrdinaryUser does the write in
 * between.
 */
#include "platform/settings/ConnectionSettings.h"
#include "testsupport/core/FullDisk.h"
#include "testsupport/core/OrdinaryUser.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/ConnectionBoxes.h"
#include "testsupport/gui/WindowHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

using Kind = ScriptedDialogs::Kind;

// A hand-kept settings file: the operator's notes must survive every failed save.
const QByteArray kHandKept =
    "; Loja 12 - caixa 3\n; " + QByteArray(600, '-') + "\n[BD]\nServer=loja12\nUsuario=caixa\n";

// A state of the settings path that a save must not damage, and how to tell it is untouched.
struct SettingsFault {
    // Becomes part of the test's name, where GoogleTest takes letters, digits and underscores
    // only.
    const char* name;
    std::function<void(WindowHarness&, const QString& path)> arrange;
    QStringList shown; // the boxes when the window shows
    std::function<void(WindowHarness&, const QString& path)> expectUntouched;
    // Kept apart from arrange, since the disk must be full during the closing click and not before
    // or after it.
    bool fullDisk = false;
};

class SettingsFaults : public ::testing::TestWithParam<SettingsFault> {};

TEST_P(SettingsFaults, CloseReportsUnableToWriteAndTheOldSettingsSurvive)
{
    const SettingsFault& fault = GetParam();
    WindowHarness h;
    // Asked for after the harness is made, whose home must hold the path; the check below stops
    // the test before it could touch settings elsewhere.
    const QString path = ConnectionSettingsPath();
    ASSERT_TRUE(path.startsWith(h.Home()));
    fault.arrange(h, path);

    h.Show();
    EXPECT_EQ(ConnectionBoxes(h.Window()), fault.shown);
    // Loading must be silent, so that the one error checked below comes from the close.
    EXPECT_TRUE(h.Boxes().Log().isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();
    h.Find<QLineEdit>("edtServer")->setText(QStringLiteral("outra-loja"));
    h.Find<QLineEdit>("edtSenha")->setText(QStringLiteral("nova-senha"));
    {
        // Lives only for the click: the disk is usable again before the file is read back.
        std::optional<FullDisk> full;
        if (fault.fullDisk)
            full.emplace();
        h.Click(h.Find<QPushButton>("btnFechar"));
    }

    EXPECT_EQ(h.Boxes().Texts(Kind::DefaultError), QStringList{QStringLiteral("Unable to write to %1.").arg(path)});
    EXPECT_FALSE(h.Window().isVisible()) << "the window closes all the same";
    fault.expectUntouched(h, path);
    EXPECT_EQ(Entries(QFileInfo(path).path()), QStringList{QStringLiteral("Nuvexo.ini")})
        << "no temporary file left behind";
    // A new window reads the settings again, so the texts typed above would show up here had they
    // been saved.
    EXPECT_EQ(ConnectionBoxesOfANewWindow(), fault.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SettingsFaults,
    ::testing::Values(
        SettingsFault{"FolderInThePlaceOfTheFile",
                      [](WindowHarness&, const QString& path) { WriteBytes(path + QStringLiteral("/notas.txt"), "x"); },
                      {QStringLiteral("xe"), QStringLiteral("caixa"), QString()},
                      [](WindowHarness&, const QString& path) {
                          // A save that cleared the way by removing the folder would take
                          // notas.txt with it.
                          EXPECT_TRUE(QFileInfo(path).isDir());
                          EXPECT_EQ(QDir(path).entryList(QDir::Files), QStringList{QStringLiteral("notas.txt")});
                      }},
        // A read-only file is never replaced, by the superuser neither, and through a link neither.
        SettingsFault{"ReadOnlyFileBehindASymbolicLink",
                      [](WindowHarness& h, const QString& path) {
                          const QString target = h.Home() + QStringLiteral("/dotfiles/Nuvexo.ini");
                          // Written before the mode goes to 0400, which would keep an ordinary
                          // user from writing it.
                          WriteBytes(target, kHandKept);
                          ::chmod(QFile::encodeName(target).constData(), 0400);
                          ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
                          ASSERT_TRUE(QFile::link(target, path));
                      },
                      {QStringLiteral("loja12"), QStringLiteral("caixa"), QString()},
                      [](WindowHarness& h, const QString& path) {
                          const QString target = h.Home() + QStringLiteral("/dotfiles/Nuvexo.ini");
                          // A rename onto the path itself would put a plain file where the link
                          // was.
                          EXPECT_TRUE(QFileInfo(path).isSymLink());
                          EXPECT_EQ(ReadBytes(target), kHandKept);
                          EXPECT_EQ(Mode(target), 0400u);
                          // The test body looks in the link's folder alone; a temporary file could
                          // also be left beside the target.
                          EXPECT_EQ(Entries(QFileInfo(target).path()), QStringList{QStringLiteral("Nuvexo.ini")});
                      }},
        SettingsFault{"DiskFullWhileSaving",
                      [](WindowHarness&, const QString& path) { WriteBytes(path, kHandKept); },
                      {QStringLiteral("loja12"), QStringLiteral("caixa"), QString()},
                      [](WindowHarness&, const QString& path) { EXPECT_EQ(ReadBytes(path), kHandKept); },
                      true}),
    [](const ::testing::TestParamInfo<SettingsFault>& info) { return std::string(info.param.name); });

// The file stays as it was when the user may not write it, whatever the folder allows.
struct NotTheUsers {
    const char* name;
    mode_t mode;
    bool givenToTheUser; // else it stays the superuser's: another user's file
};

class SettingsAsAnOrdinaryUser : public ::testing::TestWithParam<NotTheUsers> {};

TEST_P(SettingsAsAnOrdinaryUser, AFileTheUserMayNotWriteGivesUnableToWriteAndStaysAsItWas)
{
    // The ordinary user's part: it tries the write, checks the message and returns, leaving the
    // file to the outer run. The path comes from the folders passed in the environment below.
    if (InOrdinaryUserStep()) {
        EXPECT_EQ(ErrorOf([] {
                      WriteConnectionSettings(
                          {QStringLiteral("outra-loja"), QStringLiteral("u"), QStringLiteral("nova-senha")});
                  }),
                  QStringLiteral("Unable to write to ") + ConnectionSettingsPath());
        return;
    }
    const NotTheUsers& fault = GetParam();
    if (!fault.givenToTheUser && !RunsAsSuperuser())
        GTEST_SKIP() << "only the superuser can make a file that another user owns";
    QTemporaryDir root;
    // QTemporaryDir makes a folder that its owner alone can enter; the ordinary user must get
    // through it to reach the file.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString config = root.filePath(QStringLiteral("config")), data = root.filePath(QStringLiteral("data"));
    const QString path = config + QStringLiteral("/Nuvexo/Nuvexo.ini");
    WriteBytes(path, kHandKept);
    ASSERT_TRUE(QDir().mkpath(data));
    // The folders are the user's own: a rename there would succeed.
    for (const QString& folder : {config, QFileInfo(path).path(), data})
        GiveToOrdinaryUser(folder);
    if (fault.givenToTheUser)
        GiveToOrdinaryUser(path);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), fault.mode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    RunStepAsOrdinaryUser({{QStringLiteral("XDG_CONFIG_HOME"), config}, {QStringLiteral("XDG_DATA_HOME"), data}});

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(ReadBytes(path), kHandKept);
    // The same inode means that the file itself was kept: a copy with equal content renamed into
    // place would have another one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Entries(QFileInfo(path).path()), QStringList{QStringLiteral("Nuvexo.ini")});
}

// The two cases part ownership from permission: with 0400 the user owns the file but has no write
// bit, with 0666 anyone may write but the file belongs to the superuser. Both writes must be
// refused.
INSTANTIATE_TEST_SUITE_P(Files, SettingsAsAnOrdinaryUser,
                         ::testing::Values(NotTheUsers{"ReadOnly", 0400, true},
                                           NotTheUsers{"AnotherUsersThatAllowsWriting", 0666, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
