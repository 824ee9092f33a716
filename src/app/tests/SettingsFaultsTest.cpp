#include "app/ConnectionSettings.h"
#include "testsupport/core/FullDisk.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/ConnectionBoxes.h"
#include "testsupport/gui/WindowHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

using Kind = ScriptedDialogs::Kind;

// A hand-kept settings file: the operator's notes must survive every failed save.
const QByteArray HandKept = "; Loja 12 - caixa 3\n; " + QByteArray(600, '-') + "\n[BD]\nServer=loja12\nUsuario=caixa\n";

// A state of the settings path that a save must not damage, and how to tell it is untouched.
struct SettingsFault {
    const char* name;
    std::function<void(WindowHarness&, const QString& path)> arrange;
    QStringList shown; // the boxes when the window shows
    std::function<void(WindowHarness&, const QString& path)> expectUntouched;
    bool fullDisk = false;
};

class SettingsFaults : public ::testing::TestWithParam<SettingsFault> {};

TEST_P(SettingsFaults, CloseReportsUnableToWriteAndTheOldSettingsSurvive)
{
    const SettingsFault& fault = GetParam();
    WindowHarness h;
    const QString path = ConnectionSettingsPath();
    ASSERT_TRUE(path.startsWith(h.Home()));
    fault.arrange(h, path);

    h.Show();
    EXPECT_EQ(ConnectionBoxes(h.Window()), fault.shown);
    EXPECT_TRUE(h.Boxes().Log().isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();
    h.Find<QLineEdit>("edtServer")->setText(QStringLiteral("outra-loja"));
    h.Find<QLineEdit>("edtSenha")->setText(QStringLiteral("nova-senha"));
    {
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
    EXPECT_EQ(ConnectionBoxesOfANewWindow(), fault.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SettingsFaults,
    ::testing::Values(SettingsFault{"FolderInThePlaceOfTheFile",
                                    [](WindowHarness&, const QString& path) {
                                        WriteBytes(path + QStringLiteral("/notas.txt"), "x");
                                    },
                                    {QStringLiteral("xe"), QStringLiteral("caixa"), QString()},
                                    [](WindowHarness&, const QString& path) {
                                        EXPECT_TRUE(QFileInfo(path).isDir());
                                        EXPECT_EQ(QDir(path).entryList(QDir::Files),
                                                  QStringList{QStringLiteral("notas.txt")});
                                    }},
                      // A link may point anywhere, another user's file included: it is read, never written through.
                      SettingsFault{"SymbolicLinkToAnotherFile",
                                    [](WindowHarness& h, const QString& path) {
                                        WriteBytes(h.Home() + QStringLiteral("/outro.ini"), HandKept);
                                        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
                                        ASSERT_TRUE(QFile::link(h.Home() + QStringLiteral("/outro.ini"), path));
                                    },
                                    {QStringLiteral("loja12"), QStringLiteral("caixa"), QString()},
                                    [](WindowHarness& h, const QString& path) {
                                        EXPECT_TRUE(QFileInfo(path).isSymLink());
                                        EXPECT_EQ(ReadBytes(h.Home() + QStringLiteral("/outro.ini")), HandKept);
                                    }},
                      SettingsFault{"DiskFullWhileSaving",
                                    [](WindowHarness&, const QString& path) { WriteBytes(path, HandKept); },
                                    {QStringLiteral("loja12"), QStringLiteral("caixa"), QString()},
                                    [](WindowHarness&, const QString& path) { EXPECT_EQ(ReadBytes(path), HandKept); },
                                    true}),
    [](const ::testing::TestParamInfo<SettingsFault>& info) { return std::string(info.param.name); });

} // namespace
