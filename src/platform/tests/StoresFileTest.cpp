/*
 * Tests how stores are kept in an ini file, from the text edits up to the file on disk. The first
 * tests give byte arrays and names to IniFile and IsStoreName and compare the results, touching no
 * disk. The later ones run StoresFile inside a temporary home: they save, remove or write a file
 * by hand, then compare its bytes, its permissions and the entries found again. Those tests rely
 * on the fixture having redirected the XDG folders before a StoresFile is made.
 */
#include "platform/settings/StoresFile.h"
#include "platform/secrets/DataProtection.h"
#include "testsupport/core/FullDisk.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// One input with two expected results: both removals start from the same text, not one from the
// other's output.
struct RemovalCase {
    const char* name;
    QByteArray before;
    QByteArray withoutB;      // section "B" removed
    QByteArray withoutKeyOfB; // key "k" of section "B" removed
};

class IniRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(IniRemoval, TakesOutOnlyTheSectionOrTheKey)
{
    const RemovalCase& c = GetParam();
    EXPECT_EQ(IniFile::WithoutSection(c.before, QStringLiteral("B")), c.withoutB);
    EXPECT_EQ(IniFile::WithoutKey(c.before, QStringLiteral("B"), QStringLiteral("k")), c.withoutKeyOfB);
    // Reads the result back without regard to case: where the input holds both [b] and [B], one
    // left behind would still count as B.
    EXPECT_FALSE(IniFile::SectionNames(IniFile::WithoutSection(c.before, QStringLiteral("B")))
                     .contains(QStringLiteral("B"), Qt::CaseInsensitive));
}

// The expected bytes fix the blank lines too. Removing B from "Last" also takes the empty line
// before it, and in "Middle" one empty line remains between A and C. Removing the key leaves the
// section header, even with no keys under it. The names become part of the test names, so they
// must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRemoval,
    ::testing::Values(
        RemovalCase{"Last", "[A]\nk=1\n\n[B]\nk=2\nj=3\n", "[A]\nk=1\n", "[A]\nk=1\n\n[B]\nj=3\n"},
        RemovalCase{"First", "[B]\nk=2\n\n[A]\nk=1\n", "[A]\nk=1\n", "[B]\n\n[A]\nk=1\n"},
        RemovalCase{"Middle", "[A]\nk=1\n\n[B]\nk=2\n\n[C]\nk=3\n", "[A]\nk=1\n\n[C]\nk=3\n",
                    "[A]\nk=1\n\n[B]\n\n[C]\nk=3\n"},
        RemovalCase{"CommentIntroducingTheNextStays", "[B]\nk=2\n; a seguir\n[A]\nk=1\n", "; a seguir\n[A]\nk=1\n",
                    "[B]\n; a seguir\n[A]\nk=1\n"},
        RemovalCase{"EveryOneOfTheNameAnyCase", "[b]\nk=1\n[A]\nx=0\n[B]\nk=2\n", "[A]\nx=0\n", "[b]\n[A]\nx=0\n[B]\n"},
        RemovalCase{"MarkAndCrLfKept", "\xEF\xBB\xBF[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\n", "\xEF\xBB\xBF[A]\r\nk=1\r\n",
                    "\xEF\xBB\xBF[A]\r\nk=1\r\n\r\n[B]\r\n"},
        RemovalCase{"NotThere", "[A]\nk=1\n", "[A]\nk=1\n", "[A]\nk=1\n"},
        RemovalCase{"OtherSectionsKeyStays", "[A]\nk=1\n[B]\nj=2\n", "[A]\nk=1\n", "[A]\nk=1\n[B]\nj=2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreName, IsOneSectionLineOfBoundedLength)
{
    // The 64-character name is the longest accepted; 65 is refused below. Characters with a
    // meaning elsewhere in an ini file, such as = ; and #, are allowed inside a name.
    for (const QString& name : {QStringLiteral("Loja 12"), QString::fromUtf8("São José"), QStringLiteral("x"),
                                QString(64, u'a'), QStringLiteral("a=b; #c")})
        EXPECT_TRUE(IsStoreName(name)) << name.toStdString();
    for (const QString& name :
         {QString(), QString(65, u'a'), QStringLiteral(" Loja"), QStringLiteral("Loja "), QStringLiteral("Lo\nja"),
          QStringLiteral("Lo\tja"), QStringLiteral("[Loja]"), QStringLiteral("Lo]ja"), QStringLiteral("Lo\u2028ja")})
        EXPECT_FALSE(IsStoreName(name)) << name.toStdString();
}

class StoresFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    }
    void TearDown() override
    {
        // The environment outlives the fixture but the folder does not: a later test in this
        // process would otherwise look for its files under a deleted path.
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Built from the temporary folder and not from DefaultStoresFilePath, so that a test can
    // compare the two.
    QString Path() const { return home.filePath(QStringLiteral("config/Nuvexo/Lojas.ini")); }
    QTemporaryDir home;
};

TEST_F(StoresFileTest, PasswordsAreKeptProtectedUnderTheSettingsKeyAndStoresInTheirOrder)
{
    EXPECT_EQ(DefaultStoresFilePath(), Path());
    StoresFile file;
    // This password and job count are here to be replaced: the checks on the bytes below look for
    // traces of them after the third save.
    file.Save(QStringLiteral("Loja 2"), {QStringLiteral("LOJA2"), QStringLiteral("auditor"), QStringLiteral("segredo")},
              4);
    file.Save(QStringLiteral("Loja 1"), {QStringLiteral("sqlite:/srv/l1.sqlite"), {}, {}}, std::nullopt);
    // A second save replaces the store where it stands, its jobs gone when none are given.
    file.Save(QStringLiteral("loja 2"), {QStringLiteral("LOJA2B"), QStringLiteral("auditor"), QStringLiteral("outra")},
              std::nullopt);

    const QByteArray bytes = ReadBytes(Path());
    EXPECT_FALSE(bytes.contains("segredo"));
    EXPECT_FALSE(bytes.contains("outra"));
    EXPECT_FALSE(bytes.contains("Jobs"));
    EXPECT_EQ(Mode(Path()), 0600u);
    EXPECT_EQ(Mode(home.filePath(QStringLiteral("config/Nuvexo"))), 0700u);
    EXPECT_THAT(Entries(home.filePath(QStringLiteral("config/Nuvexo"))),
                ::testing::ElementsAre(QStringLiteral("Lojas.ini")));
    EXPECT_EQ(DataProtection().KeyPath(), home.filePath(QStringLiteral("data/Nuvexo/settings.key")));

    // A new object has just the file to go by, so these values were really written. The third save
    // used "loja 2", yet the first spelling and first place remain.
    const StoresFile again;
    EXPECT_EQ(again.Names(), QStringList({QStringLiteral("Loja 2"), QStringLiteral("Loja 1")}));
    const StoreEntry second = *again.Find(QStringLiteral("LOJA 2"));
    EXPECT_EQ(second.name, QStringLiteral("Loja 2"));
    EXPECT_EQ(second.connection.server, QStringLiteral("LOJA2B"));
    EXPECT_EQ(second.connection.usuario, QStringLiteral("auditor"));
    EXPECT_EQ(second.connection.senha, QStringLiteral("outra"));
    EXPECT_EQ(second.jobs, std::nullopt);
    EXPECT_EQ(second.fault, QString());
    // With false the entry is still found, but its password comes back empty although one is
    // stored.
    EXPECT_EQ(again.Find(QStringLiteral("Loja 2"), false)->connection.senha, QString());
    // Reads the raw value past StoresFile: the file holds the protected form, while Find above
    // returned the plain one.
    const QString stored = *IniFile(Path()).Value(QStringLiteral("Loja 2"), QStringLiteral("Senha"), -1);
    EXPECT_TRUE(DataProtection::IsProtected(stored)) << stored.toStdString();
    EXPECT_EQ(again.Find(QStringLiteral("Loja 3")), std::nullopt);
}

TEST_F(StoresFileTest, ASaveThatFailsLeavesTheFileAsItWas)
{
    StoresFile file;
    file.Save(QStringLiteral("Loja 1"), {QStringLiteral("LOJA1"), QStringLiteral("u"), QStringLiteral("p")}, 2);
    const QByteArray before = ReadBytes(Path());
    {
        // Lives just for this block, so that the refusal tested next comes from the key and not
        // from the disk.
        const FullDisk full;
        EXPECT_EQ(ErrorOf([&] {
                      file.Save(QStringLiteral("Loja 2"),
                                {QString(2000, u's'), QString(2000, u'u'), QStringLiteral("p")}, std::nullopt);
                  }),
                  QStringLiteral("Unable to write to ") + Path());
    }
    EXPECT_EQ(ReadBytes(Path()), before);
    EXPECT_THAT(Entries(home.filePath(QStringLiteral("config/Nuvexo"))),
                ::testing::ElementsAre(QStringLiteral("Lojas.ini")));

    // A key that others may read protects nothing: the save says so and writes nothing.
    const QString key = DataProtection().KeyPath();
    // The first save stored a password and so made the key; were it missing, chmod would fail and
    // the test would stop here. Mode 0644 lets group and others read it.
    ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), 0644), 0);
    EXPECT_THAT(
        ErrorOf([&] {
            file.Save(QStringLiteral("Loja 2"), {QStringLiteral("LOJA2"), {}, QStringLiteral("p")}, std::nullopt);
        }).toStdString(),
        ::testing::StartsWith("A chave "));
    EXPECT_EQ(ReadBytes(Path()), before);

    // An unknown store is an error here, whereas IniFile::WithoutSection returns the text
    // unchanged.
    EXPECT_EQ(ErrorOf([&] { file.Remove(QStringLiteral("Loja 9")); }),
              QStringLiteral("a loja Loja 9 não está em ") + Path());
    EXPECT_EQ(ReadBytes(Path()), before);
    // The key still has mode 0644, so a removal must work even when a save with a password is
    // refused.
    file.Remove(QStringLiteral("loja 1"));
    EXPECT_EQ(ReadBytes(Path()), QByteArray());
}

TEST_F(StoresFileTest, AStoreWithoutServerOrWithBadJobsSaysWhy)
{
    // The job counts sit on both sides of the range 1 to 256: 0 and 257 are faults, 256 is
    // accepted. A bad section does not stop the file from loading; its entry is still found and
    // carries the reason in fault.
    WriteBytes(Path(), "[Sem servidor]\nUsuario=u\n[Jobs demais]\nServer=X\nJobs=257\n[Jobs zero]\nServer=X\nJobs=0\n"
                       "[Certa]\nServer=X\nJobs=256\nSenha=clara\n");
    const StoresFile file;
    EXPECT_EQ(file.Find(QStringLiteral("Sem servidor"))->fault,
              QStringLiteral("a loja Sem servidor não tem Server em ") + Path());
    for (const char* name : {"Jobs demais", "Jobs zero"})
        EXPECT_EQ(
            file.Find(QString::fromUtf8(name))->fault,
            QStringLiteral("Jobs da loja %1 em %2 não é um número de 1 a 256").arg(QString::fromUtf8(name), Path()));
    const StoreEntry right = *file.Find(QStringLiteral("Certa"));
    EXPECT_EQ(right.fault, QString());
    EXPECT_EQ(right.jobs, 256);
    EXPECT_EQ(right.connection.senha, QStringLiteral("clara")); // read as the settings file reads one typed by hand
}

} // namespace
