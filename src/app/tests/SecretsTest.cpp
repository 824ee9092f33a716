#include "export/WorkbookExport.h"
#include "platform/secrets/DataProtection.h"
#include "platform/settings/IniFile.h"
#include "testsupport/core/FakeDesktop.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/gui/WindowHarness.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// Not ASCII, so that its UTF-8, Latin-1 and UTF-16 spellings all differ.
const QString kPassword = QStringLiteral("Kx7!Açaí-Loja12");

// Every spelling in which a careless program could leave the password: the text in UTF-8, Latin-1
// and UTF-16 (both byte orders), each also as base64 (at all three alignments inside a longer
// encoded text) and as hexadecimal.
QList<QPair<QString, QByteArray>> secretSpellings()
{
    QByteArray utf16le, utf16be;
    for (const QChar c : kPassword) {
        utf16le.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    }
    const QPair<QString, QByteArray> texts[] = {{QStringLiteral("UTF-8"), kPassword.toUtf8()},
                                                {QStringLiteral("Latin-1"), kPassword.toLatin1()},
                                                {QStringLiteral("UTF-16LE"), utf16le},
                                                {QStringLiteral("UTF-16BE"), utf16be}};
    QList<QPair<QString, QByteArray>> spellings;
    for (const auto& [name, bytes] : texts) {
        spellings.append({name, bytes});
        spellings.append({name + QStringLiteral(" hex"), bytes.toHex()});
        spellings.append({name + QStringLiteral(" HEX"), bytes.toHex().toUpper()});
        for (int shift = 0; shift < 3; ++shift) {
            // The characters that depend on the password's bytes alone.
            const QByteArray encoded = (QByteArray(shift, '\0') + bytes).toBase64(QByteArray::OmitTrailingEquals);
            const int first = shift == 0 ? 0 : shift + 1;
            const int last = 4 * ((shift + bytes.size()) / 3);
            spellings.append({name + QStringLiteral(" base64/%1").arg(shift), encoded.mid(first, last - first)});
        }
    }
    return spellings;
}

// The spellings of the password found in the bytes, by name.
QStringList passwordIn(const QByteArray& bytes)
{
    QStringList found;
    for (const auto& [name, spelling] : secretSpellings())
        if (bytes.contains(spelling))
            found << name;
    return found;
}

// The entries of a zip file (a workbook) unpacked and joined, so that compression hides nothing.
QByteArray unzipped(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "sys.stdout.buffer.write(b''.join(z.read(n) for n in z.namelist()))\n"),
                  path});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

// Every file below the folders, with its name: "file: spelling" for each spelling of the password.
QStringList passwordInFiles(const QStringList& folders, int* fileCount = nullptr)
{
    QStringList found;
    int count = 0;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << "cannot read " << path.toStdString();
                continue;
            }
            QByteArray bytes = file.readAll();
            if (bytes.startsWith("PK\x03\x04"))
                bytes += unzipped(path);
            ++count;
            for (const QString& spelling : passwordIn(bytes))
                found << path + QStringLiteral(": ") + spelling;
        }
    }
    if (fileCount)
        *fileCount = count;
    return found;
}

// Points an environment variable elsewhere for one test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value)
        : name_(name), saved_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedVariable()
    {
        if (wasSet_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray saved_;
    bool wasSet_;
};

// While it lives, what this process writes to its standard output and error goes to a file.
class CapturedOutput {
public:
    explicit CapturedOutput(const QString& path) : file_(path)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        file_.open(QIODevice::ReadWrite);
        saved_[0] = ::dup(1);
        saved_[1] = ::dup(2);
        ::dup2(file_.handle(), 1);
        ::dup2(file_.handle(), 2);
    }
    ~CapturedOutput() { Restore(); }
    QByteArray Restore()
    {
        if (saved_[0] >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(saved_[0], 1);
            ::dup2(saved_[1], 2);
            ::close(saved_[0]);
            ::close(saved_[1]);
            saved_[0] = saved_[1] = -1;
        }
        file_.seek(0);
        return file_.readAll();
    }

private:
    QFile file_;
    int saved_[2] = {-1, -1};
};

// Types a text key by key, as an operator would; keyClicks takes Latin-1 characters only.
void typeKeys(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A divergence, so that the information box and the memo have something to say.
void addSale(StoreFixture& store)
{
    store.AddOneItemSale({.vlatend = 17});
}

// A private home, temporary folder and (through the harness) config and data folders.
class Secrets : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString home = root.filePath(QStringLiteral("home"));
    QString temp = root.filePath(QStringLiteral("tmp"));
    bool made = QDir().mkpath(home) && QDir().mkpath(temp);
    ScopedVariable homeVariable{"HOME", home};
    ScopedVariable tempVariable{"TMPDIR", temp};
};

TEST_F(Secrets, TheWindowKeepsThePasswordOutOfEveryFileOutputAndBox)
{
    ASSERT_TRUE(made);
    StoreFixture store;
    addSale(store);
    FakeDesktop desktop(home);
    const QString workbook = home + QStringLiteral("/Venda do dia.xlsx");
    QByteArray output;
    QStringList boxes;
    QString typed, settings, keyPath, storedPassword, recovered;
    bool connected = false;
    {
        CapturedOutput captured(root.filePath(QStringLiteral("output.txt")));
        WindowHarness h;
        h.Show();
        h.Find<QLineEdit>("edtUsuario")->clear();
        QTest::keyClicks(h.Find<QLineEdit>("edtUsuario"), QStringLiteral("auditor"));
        h.Find<QLineEdit>("edtSenha")->clear();
        typeKeys(h.Find<QLineEdit>("edtSenha"), kPassword);
        typed = h.Find<QLineEdit>("edtSenha")->text();
        h.Connect(store.ConnectId());
        connected = h.Dados().dbLogin.Connected();
        h.Click(h.Find<QPushButton>("btnExecutar"));
        if (h.Find<QPushButton>("btnVoltar")->isVisible())
            h.Click(h.Find<QPushButton>("btnVoltar"));
        h.Boxes().AnswerSaveFileName(workbook);
        h.Boxes().AnswerMessageDialog({ScriptedDialogs::ClickButton(QStringLiteral("Sim"))});
        h.Click(h.Find<QPushButton>("btnGerarDDT"));
        h.Click(h.Find<QPushButton>("btnFechar"));
        ExcelApp.reset();

        for (const ScriptedDialogs::Shown& shown : h.Boxes().All())
            boxes << shown.text << shown.title << shown.buttons << shown.save.initialFolder;
        settings = h.Home() + QStringLiteral("/config/Nuvexo/Nuvexo.ini");
        keyPath = DataProtection::DefaultKeyPath();
        storedPassword = IniFile(settings).ReadString(QStringLiteral("BD"), QStringLiteral("Senha"), QString());
        recovered = DataProtection().Unprotect(storedPassword);

        output = captured.Restore(); // before any check, whose failure would land in the capture
        if (HasFailure())
            ADD_FAILURE() << "while the output was captured:\n" << output.toStdString();
        EXPECT_EQ(typed, kPassword);
        EXPECT_TRUE(connected);
        int files = 0;
        EXPECT_EQ(passwordInFiles({home, temp}, &files), QStringList()); // the harness's folders are in temp
        EXPECT_GE(files, 4) << "the settings, the key, the store and the workbook";
    }
    EXPECT_TRUE(QFile::exists(workbook));
    EXPECT_EQ(desktop.opened, QStringList{workbook});
    EXPECT_GE(boxes.size(), 2);
    EXPECT_EQ(passwordIn(boxes.join(u'\n').toUtf8()), QStringList());
    EXPECT_EQ(passwordIn(output), QStringList()) << output.toStdString();

    // The settings file holds the password, but only protected under this user's key.
    EXPECT_TRUE(DataProtection::IsProtected(storedPassword)) << storedPassword.toStdString();
    EXPECT_EQ(recovered, kPassword);
    EXPECT_TRUE(keyPath.startsWith(root.path())) << keyPath.toStdString();
}

TEST_F(Secrets, TheAuditCommandKeepsThePasswordOutOfItsArgumentsOutputAndFiles)
{
    ASSERT_TRUE(made);
    StoreFixture store;
    addSale(store);
    const QString config = root.filePath(QStringLiteral("config")), data = root.filePath(QStringLiteral("data"));

    QProcess audit;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), temp);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    audit.setProcessEnvironment(environment);
    audit.start(QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-audit"),
                {QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--user"), QStringLiteral("auditor"),
                 QStringLiteral("--password-stdin"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_TRUE(audit.waitForStarted(10000));

    // The command line as the system shows it to every local user, while the command waits for its input;
    // until the program is loaded it is still the test's own.
    QByteArray arguments;
    for (int wait = 0; wait < 500 && !arguments.contains("nuvexo-audit"); ++wait) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(audit.processId()));
        if (cmdline.open(QIODevice::ReadOnly))
            arguments = cmdline.readAll();
        if (!arguments.contains("nuvexo-audit"))
            QTest::qSleep(10);
    }
    EXPECT_TRUE(arguments.contains("--password-stdin")) << arguments.toStdString();
    EXPECT_EQ(passwordIn(arguments), QStringList());

    audit.write(kPassword.toUtf8() + "\n");
    audit.closeWriteChannel();
    ASSERT_TRUE(audit.waitForFinished(30000));
    EXPECT_EQ(audit.exitCode(), 1) << audit.readAllStandardError().toStdString();
    const QByteArray out = audit.readAllStandardOutput(), err = audit.readAllStandardError();
    EXPECT_TRUE(out.contains("VLATEND")) << out.toStdString();
    EXPECT_EQ(passwordIn(out), QStringList()) << out.toStdString();
    EXPECT_EQ(passwordIn(err), QStringList()) << err.toStdString();
    EXPECT_EQ(passwordInFiles({root.path()}), QStringList());
}

} // namespace
