/*
 * Checks how the connection settings file fills the window's three boxes, how closing the window
 * writes it back, and what the operator is told when either goes wrong. The files are planted
 * before the window is shown, because showing it is what fills the boxes; a second window then
 * proves that what was saved can be read again. The harness comes first in each test, since the
 * settings path and the default folders lie under its home. Expected box lists run server, user,
 * password, with "xe", "caixa" and an empty password as the built-in values.
 */
#include "app/uFrmAssistSQL.h"
#include "platform/secrets/DataProtection.h"
#include "platform/settings/ConnectionSettings.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/ConnectionBoxes.h"
#include "testsupport/gui/WindowHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

using Kind = ScriptedDialogs::Kind;

// This path stands for the installation's own settings, apart from the user's file under /config.
// Its password is used only when the user's file has no Senha key in [BD].
QString systemDefaults(WindowHarness& h)
{
    return h.Home() + QStringLiteral("/system/Nuvexo/defaults.ini");
}

// Types into a box as the operator does: select what is there, type over it.
void typeInto(QLineEdit* box, const QString& text)
{
    box->setFocus();
    // Without the selection the new text would mix with what is already there, such as the "xe"
    // that showing the window puts in the server box.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

// Longer than the 2047 characters that are kept, so a cut shows. It is plain ASCII, so characters
// and UTF-8 bytes count the same.
const QString kLong3000 = QString(3000, QLatin1Char('x'));

// One start situation and the boxes it must give. An absent optional means the file is not written
// at all, which differs from a file whose keys are empty.
struct ShowCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    std::optional<QByteArray> file;
    std::optional<QByteArray> defaults; // the installation's settings
    QStringList boxes;
};

class SettingsShown : public ::testing::TestWithParam<ShowCase> {};

TEST_P(SettingsShown, FillTheThreeBoxes)
{
    const ShowCase& c = GetParam();
    WindowHarness h;
    if (c.file)
        WriteBytes(ConnectionSettingsPath(), *c.file);
    if (c.defaults)
        WriteBytes(systemDefaults(h), *c.defaults);
    h.Show();
    EXPECT_EQ(ConnectionBoxes(h.Window()), c.boxes);
    // No case may open a message box, not even the one whose password cannot be unprotected.
    EXPECT_EQ(h.Boxes().Log(), QStringList());
}

// The bytes C3 A3 are the UTF-8 form of "ã". The escape ends by itself before the "o", which is
// not a hex digit.
const QByteArray kInstallationPassword = "[BD]\nSenha = padr\xC3\xA3o\n";

// A key that is missing takes its default, while a key that is present but empty stays empty.
// Section and key names match in any letter case. Blanks around a value are dropped and those
// inside quotes kept: `" s "` gives " s ", while "  p  q " gives "p  q". A stored password that
// cannot be unprotected leaves the box empty and does not fall back to the installation's.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsShown,
    ::testing::Values(
        ShowCase{"NoFile", std::nullopt, std::nullopt, {"xe", "caixa", ""}},
        ShowCase{"NoFileWithInstallationPassword",
                 std::nullopt,
                 kInstallationPassword,
                 {"xe", "caixa", QString::fromUtf8("padr\xC3\xA3o")}},
        ShowCase{"OtherSectionsOnly",
                 "[Outra]\nServer=s\nSenha=p\n",
                 kInstallationPassword,
                 {"xe", "caixa", QString::fromUtf8("padr\xC3\xA3o")}},
        ShowCase{"EmptyValuesAreNoDefaults", "[BD]\nServer=\nUsuario=\nSenha=\n", kInstallationPassword, {"", "", ""}},
        ShowCase{"OtherLetterCases", "[bd]\nSERVER=s\nusuario=u\nSeNhA=p\n", std::nullopt, {"s", "u", "p"}},
        ShowCase{"QuotedAndBlankPadded",
                 "[BD]\nServer = \" s \" \nUsuario=\t'u'\nSenha=  p  q \n",
                 std::nullopt,
                 {" s ", "u", "p  q"}},
        ShowCase{"LongValuesCut",
                 "[BD]\nServer=" + kLong3000.toUtf8() + "\nSenha=" + kLong3000.toUtf8() + "\n",
                 std::nullopt,
                 {kLong3000.left(2047), "caixa", kLong3000.left(2047)}},
        ShowCase{"PasswordThatCannotBeUnprotected",
                 "[BD]\nServer=s\nSenha=nvx1:c2VncmVkbyBkZSBvdXRybyB1c3XDoXJpbw==\n",
                 kInstallationPassword,
                 {"s", "caixa", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, InstallationPasswordComesFromTheFirstSystemFolderThatHasOne)
{
    WindowHarness h;
    WriteBytes(h.Home() + QStringLiteral("/config/Nuvexo/defaults.ini"), "[BD]\nSenha=own\n");
    EXPECT_EQ(InstallationDefaultPassword(), QString()) << "the user's own folder is no installation";
    const QString first = h.Home() + QStringLiteral("/first");
    const QString second = h.Home() + QStringLiteral("/second");
    qputenv("XDG_CONFIG_DIRS", (first + QLatin1Char(':') + second).toLocal8Bit());
    // Only the second folder has a file at this point, so the search must pass over the first,
    // which does not even exist.
    WriteBytes(second + QStringLiteral("/Nuvexo/defaults.ini"), "[BD]\nSenha=second\n");
    EXPECT_EQ(InstallationDefaultPassword(), QStringLiteral("second"));
    // Now the first folder has a file, though without a [BD] password. The search stops there and
    // gives an empty string, and does not go on to "second".
    WriteBytes(first + QStringLiteral("/Nuvexo/defaults.ini"), "[Outra]\nSenha=x\n");
    EXPECT_EQ(InstallationDefaultPassword(), QString()) << "the first file that exists decides";
}

// The parameter chooses the way to close: true for the close box, false for the button Fechar.
class SettingsSaved : public ::testing::TestWithParam<bool> {};

TEST_P(SettingsSaved, TypedValuesComeBackInTheNextWindowAndThePasswordIsNeverInClear)
{
    const bool byCloseBox = GetParam();
    WindowHarness h;
    h.Show();
    TfrmAssistSQL& w = h.Window();
    typeInto(h.Find<QLineEdit>("edtServer"), QStringLiteral("sqlite:/lojas/loja 12.db"));
    typeInto(h.Find<QLineEdit>("edtUsuario"), QStringLiteral("joao.silva"));
    typeInto(h.Find<QLineEdit>("edtSenha"), QStringLiteral("S3gr=do!"));
    if (byCloseBox)
        w.close();
    else
        QTest::mouseClick(h.Find<QPushButton>("btnFechar"), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(h.Boxes().Log(), QStringList());

    const QString path = ConnectionSettingsPath();
    EXPECT_EQ(path, h.Home() + QStringLiteral("/config/Nuvexo/Nuvexo.ini"));
    // Folder and file are open to their owner alone, 0700 and 0600, because the file holds the
    // password.
    EXPECT_EQ(Mode(h.Home() + QStringLiteral("/config/Nuvexo")), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
    const QString text = QString::fromUtf8(ReadBytes(path));
    // The anchors \A and \z make the pattern cover the whole file: one section, three keys in this
    // order, and nothing before or after.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A\\[BD\\]\nServer=sqlite:/lojas/loja 12.db\nUsuario=joao\\.silva\n"
                                                  "Senha=nvx1:[A-Za-z0-9+/]+=*\n\\z"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("S3gr")));

    EXPECT_EQ(ConnectionBoxesOfANewWindow(), QStringList({"sqlite:/lojas/loja 12.db", "joao.silva", "S3gr=do!"}));
}

INSTANTIATE_TEST_SUITE_P(ByFecharAndByCloseBox, SettingsSaved, ::testing::Bool());

TEST(Settings, HandWrittenPasswordIsProtectedAtTheNextCloseAndEveryOtherLineKept)
{
    WindowHarness h;
    // Gathers what a rewrite could easily lose: a byte order mark, a comment, CRLF line ends,
    // blanks around "=", an unknown key, and a second Senha in another section.
    const QByteArray before = "\xEF\xBB\xBF; loja 12\r\n[BD]\r\nServer = loja12\r\nUsuario=caixa\r\n"
                              "Senha=\"segredo\"\r\n"
                              "Timeout=30\r\n\r\n[Outra]\r\nSenha=outra\r\n";
    WriteBytes(ConnectionSettingsPath(), before);
    h.Show();
    EXPECT_EQ(ConnectionBoxes(h.Window()), QStringList({"loja12", "caixa", "segredo"}));
    QTest::mouseClick(h.Find<QPushButton>("btnFechar"), Qt::LeftButton);

    const QByteArray after = ReadBytes(ConnectionSettingsPath());
    // Latin-1 turns each byte into one character, so the mark at the start cannot disturb the
    // match, and [^\r]+ ends the value at its line end.
    const QRegularExpressionMatch blob =
        QRegularExpression(QStringLiteral("\r\nSenha=(nvx1:[^\r]+)\r\n")).match(QString::fromLatin1(after));
    ASSERT_TRUE(blob.hasMatch()) << after.toStdString();
    // The expected file is the old one with the captured value put in, so any other changed byte
    // fails, including one in the Senha of [Outra].
    EXPECT_EQ(after, QByteArray(before).replace("Senha=\"segredo\"", "Senha=" + blob.captured(1).toLatin1()));
    EXPECT_FALSE(after.contains("segredo"));
    EXPECT_EQ(ConnectionBoxesOfANewWindow(), QStringList({"loja12", "caixa", "segredo"}));
}

TEST(Settings, LongPasswordComesBackAsItsFirst2047Characters)
{
    WindowHarness h;
    h.Show();
    // Two letters show which end is kept: 2047 characters are the 1500 "a" and the first 547 "b".
    const QString password = QString(1500, QLatin1Char('a')) + QString(1500, QLatin1Char('b'));
    h.Find<QLineEdit>("edtSenha")->setText(password);
    h.Window().close();
    EXPECT_EQ(ConnectionBoxesOfANewWindow().value(2), password.left(2047));
}

TEST(Settings, CloseThatCannotSaveReportsUnableToWriteAndStillCloses)
{
    WindowHarness h;
    // A plain file stands where the configuration folder should be, so no folder can be made below
    // it. Reading just finds no settings, and only the save fails.
    WriteBytes(h.Home() + QStringLiteral("/not-a-folder"), "");
    qputenv("XDG_CONFIG_HOME", (h.Home() + QStringLiteral("/not-a-folder")).toLocal8Bit());
    h.Show();
    EXPECT_EQ(ConnectionBoxes(h.Window()), QStringList({"xe", "caixa", ""}));
    QTest::mouseClick(h.Find<QPushButton>("btnFechar"), Qt::LeftButton);
    EXPECT_EQ(h.Boxes().Texts(Kind::DefaultError),
              QStringList{QStringLiteral("Unable to write to %1/not-a-folder/Nuvexo/Nuvexo.ini.").arg(h.Home())});
    EXPECT_FALSE(h.Window().isVisible());
}

// A new server must never be saved with the old password: when the password cannot be
// protected, nothing is saved.
TEST(Settings, KeyThatCannotBeUsedStopsTheWholeSaveAndSaysWhy)
{
    WindowHarness h;
    // Protected while the key is still usable; the chmod below then opens the key to others, which
    // makes it refused.
    const QString stored = DataProtection().Protect(QStringLiteral("antiga"));
    const QByteArray before = "[BD]\nServer=s\nUsuario=u\nSenha=" + stored.toLatin1() + "\n";
    WriteBytes(ConnectionSettingsPath(), before);
    ::chmod(QFile::encodeName(DataProtection::DefaultKeyPath()).constData(), 0644);
    h.Show();
    EXPECT_EQ(ConnectionBoxes(h.Window()), QStringList({"s", "u", ""}));
    h.Find<QLineEdit>("edtServer")->setText(QStringLiteral("s2"));
    h.Find<QLineEdit>("edtSenha")->setText(QStringLiteral("nova"));
    h.Window().close();
    // One box for showing and closing together: the unreadable password was not reported as an
    // error at the show.
    EXPECT_EQ(
        h.Boxes().Texts(Kind::DefaultError),
        QStringList{QStringLiteral("A chave %1 não pode ser usada: permissões 0644, mas só o dono pode ter acesso a "
                                   "ela (0600).")
                        .arg(DataProtection::DefaultKeyPath())});
    EXPECT_FALSE(h.Window().isVisible());
    // Byte for byte the old file, so the server is still "s" and not "s2".
    EXPECT_EQ(ReadBytes(ConnectionSettingsPath()), before);
    ::chmod(QFile::encodeName(DataProtection::DefaultKeyPath()).constData(), 0600);
    EXPECT_EQ(ConnectionBoxesOfANewWindow(), QStringList({"s", "u", "antiga"}));
}

TEST(Settings, AnOversizedFileIsIgnoredOnceWithTheReasonAndKeptAsBakAtTheNextSave)
{
    WindowHarness h;
    const QString path = ConnectionSettingsPath();
    // The start is valid, so "loja" in the server box would mean that the file had been read in
    // part. The line feeds alone take 2097152 bytes, twice the limit of 1048576.
    const QByteArray oversized = "[BD]\nServer=loja\n" + QByteArray(2 * 1024 * 1024, '\n');
    WriteBytes(path, oversized);
    h.Show();
    EXPECT_EQ(
        h.Boxes().Texts(Kind::Information),
        QStringList{QStringLiteral("O arquivo de configurações %1 foi ignorado: tem mais de 1048576 bytes. Valem os "
                                   "valores padrão; ao fechar, um arquivo novo é gravado e o ignorado fica "
                                   "guardado ao lado dele como Nuvexo.ini.bak.")
                        .arg(path)});
    EXPECT_EQ(ConnectionBoxes(h.Window()), QStringList({"xe", "caixa", ""}));
    h.Window().close();
    EXPECT_TRUE(h.Boxes().Texts(Kind::DefaultError).isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();
    EXPECT_EQ(ReadBytes(path + QStringLiteral(".bak")), oversized);
    // An empty password is stored in protected form too, not as an empty value.
    EXPECT_TRUE(ReadBytes(path).startsWith("[BD]\nServer=xe\nUsuario=caixa\nSenha=nvx1:"));
    EXPECT_EQ(ConnectionBoxesOfANewWindow(), QStringList({"xe", "caixa", ""}));
    EXPECT_EQ(h.Boxes().Texts(Kind::Information).size(), 1) << "no box the next time";
}

} // namespace
