/*
 * Checks, on real files in a private home folder, how stores are saved to and read from an ini
 * file and when that file is refused. Removal of sections and keys is tested on bytes alone, from
 * a table of cases, and store names as plain strings. The other tests share a fixture whose path
 * is also the one a StoresFile uses by default. They put a file in place, through Save or as raw
 * bytes with fixed modes, then ask a StoresFile for names, entries and faults. After a refused
 * change they compare the file with what it was before.
 */
#include "platform/settings/StoresFile.h"
#include "platform/secrets/DataProtection.h"
#include "testsupport/core/FullDisk.h"
#include "testsupport/core/OrdinaryUser.h"
#include "testsupport/core/PrivateHome.h"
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

// One input with two expected results, each computed from the same untouched input, so the key is
// removed from a text that still has its section. The name becomes part of the test's name, so it
// must be unique and hold only letters and digits.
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
    // Comparing bytes shows the exact layout; this also asks the parser, so that no section called
    // B or b is left for a reader to find.
    EXPECT_FALSE(IniFile::SectionNames(IniFile::WithoutSection(c.before, QStringLiteral("B")))
                     .contains(QStringLiteral("B"), Qt::CaseInsensitive));
}

// A removed section takes one separating blank line with it: "Last" loses the one before [B],
// "First" the one after, and "Middle" keeps a single one between [A] and [C]. A comment right
// above the next header belongs to that next section and stays. Removing a key leaves its header
// even when nothing remains under it. The byte order mark and CR LF line ends must survive, and
// text without the section or key comes back unchanged.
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
    // 64 characters is the longest name accepted. Characters that mean something elsewhere in an
    // ini file, such as = ; and #, are allowed, because the name stands between the brackets of a
    // section line.
    for (const QString& name : {QStringLiteral("Loja 12"), QString::fromUtf8("São José"), QStringLiteral("x"),
                                QString(64, u'a'), QStringLiteral("a=b; #c")})
        EXPECT_TRUE(IsStoreName(name)) << name.toStdString();
    // Each of these breaks one rule: not empty, at most 64 characters, no space at either end, no
    // control character or line break (U+2028 is a line separator too), and no bracket, which
    // would confuse the section line.
    for (const QString& name :
         {QString(), QString(65, u'a'), QStringLiteral(" Loja"), QStringLiteral("Loja "), QStringLiteral("Lo\nja"),
          QStringLiteral("Lo\tja"), QStringLiteral("[Loja]"), QStringLiteral("Lo]ja"), QStringLiteral("Lo\u2028ja")})
        EXPECT_FALSE(IsStoreName(name)) << name.toStdString();
}

class StoresFileTest : public PrivateHomeTest {
protected:
    QString Path() const { return StoresPath(); }
    // The stores file as a save would leave it, private to the user, whatever the umask.
    void WritePrivately(const QByteArray& bytes) const
    {
        WriteBytes(Path(), bytes);
        // Set explicitly because a umask of 0002 could leave the file at 0664, which StoresFile
        // refuses as writable by others; a test about the contents would then fail for the wrong
        // reason. The ASSERT macros return from the function they are in, so this helper has to
        // stay void.
        ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0600), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(home.filePath(QStringLiteral("config/Nuvexo"))).constData(), 0700), 0);
    }
};

TEST_F(StoresFileTest, PasswordsAreKeptProtectedUnderTheSettingsKeyAndStoresInTheirOrder)
{
    // The other tests rely on this: a StoresFile built without a path works on the very file that
    // Path() reads and writes.
    EXPECT_EQ(DefaultStoresFilePath(), Path());
    StoresFile file;
    file.Save(QStringLiteral("Loja 2"), {QStringLiteral("LOJA2"), QStringLiteral("auditor"), QStringLiteral("segredo")},
              4);
    file.Save(QStringLiteral("Loja 1"), {QStringLiteral("sqlite:/srv/l1.sqlite"), {}, {}}, std::nullopt);
    // A second save replaces the store where it stands, its jobs gone when none are given.
    file.Save(QStringLiteral("loja 2"), {QStringLiteral("LOJA2B"), QStringLiteral("auditor"), QStringLiteral("outra")},
              std::nullopt);

    const QByteArray bytes = ReadBytes(Path());
    // The first password must be gone as well as the second, since the later save replaced it.
    // Jobs must be absent as a key, not merely empty, because the first save had written 4.
    EXPECT_FALSE(bytes.contains("segredo"));
    EXPECT_FALSE(bytes.contains("outra"));
    EXPECT_FALSE(bytes.contains("Jobs"));
    EXPECT_EQ(Mode(Path()), 0600u);
    EXPECT_EQ(Mode(home.filePath(QStringLiteral("config/Nuvexo"))), 0700u);
    // The ini file is the folder's only entry, so a save leaves no temporary or lock file beside
    // it. The key lies under data, not here.
    EXPECT_THAT(Entries(home.filePath(QStringLiteral("config/Nuvexo"))),
                ::testing::ElementsAre(QStringLiteral("Lojas.ini")));
    EXPECT_EQ(DataProtection().KeyPath(), home.filePath(QStringLiteral("data/Nuvexo/settings.key")));

    // A fresh object, so what follows comes from the file and not from what the saving object
    // remembers. The second save spelled the name "loja 2", yet the store keeps its first spelling
    // and its place before "Loja 1".
    const StoresFile again;
    EXPECT_EQ(again.Names(), QStringList({QStringLiteral("Loja 2"), QStringLiteral("Loja 1")}));
    const StoreEntry second = *again.Find(QStringLiteral("LOJA 2"));
    EXPECT_EQ(second.name, QStringLiteral("Loja 2"));
    EXPECT_EQ(second.connection.server, QStringLiteral("LOJA2B"));
    EXPECT_EQ(second.connection.usuario, QStringLiteral("auditor"));
    EXPECT_EQ(Revealed(second.connection.senha), QStringLiteral("outra"));
    EXPECT_EQ(second.jobs, std::nullopt);
    EXPECT_EQ(second.fault, QString());
    // With false as second argument, Find returns the entry without its password, although the
    // file holds one.
    EXPECT_EQ(Revealed(again.Find(QStringLiteral("Loja 2"), false)->connection.senha), QString());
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
        // Exists only in this block, so the later Remove, which has to write, runs without it. The
        // two values of 2000 characters make the refused file more than 4000 bytes long.
        const FullDisk full;
        EXPECT_EQ(ErrorOf([&] {
                      file.Save(QStringLiteral("Loja 2"),
                                {QString(2000, u's'), QString(2000, u'u'), QStringLiteral("p")}, std::nullopt);
                  }),
                  QStringLiteral("o arquivo de lojas %1 não pôde ser gravado: o arquivo passa do tamanho permitido")
                      .arg(Path()));
    }
    EXPECT_EQ(ReadBytes(Path()), before);
    // The interrupted save must not leave a partly written file behind either.
    EXPECT_THAT(Entries(home.filePath(QStringLiteral("config/Nuvexo"))),
                ::testing::ElementsAre(QStringLiteral("Lojas.ini")));

    // A key that others may read protects nothing: the save says so and writes nothing.
    const QString key = DataProtection().KeyPath();
    ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), 0644), 0);
    EXPECT_THAT(
        ErrorOf([&] {
            file.Save(QStringLiteral("Loja 2"), {QStringLiteral("LOJA2"), {}, QStringLiteral("p")}, std::nullopt);
        }).toStdString(),
        ::testing::StartsWith("A chave "));
    EXPECT_EQ(ReadBytes(Path()), before);

    // The key is still at mode 0644 from here on. Removing needs no password protected, so an
    // unknown name is reported as such, and the removal below succeeds, finding "Loja 1" by its
    // lower case spelling.
    EXPECT_EQ(ErrorOf([&] { file.Remove(QStringLiteral("Loja 9")); }),
              QStringLiteral("a loja Loja 9 não está em ") + Path());
    EXPECT_EQ(ReadBytes(Path()), before);
    file.Remove(QStringLiteral("loja 1"));
    EXPECT_EQ(ReadBytes(Path()), QByteArray());
}

// Each store's own fault, one at a time, the one that makes it unusable first.
TEST_F(StoresFileTest, AStoreThatCannotBeAuditedAsItStandsSaysWhy)
{
    // Protected with a different key file, so it has the right form but this user's key cannot
    // open it.
    const QString foreign = DataProtection(home.filePath(QStringLiteral("outra.key"))).Protect(QStringLiteral("x"));
    const QString own = DataProtection().Protect(QStringLiteral("segredo"));
    // An empty password in protected form, which has to read back as no fault, unlike a password
    // in the clear.
    const QString none = DataProtection().Protect(QString());
    WritePrivately(("[Sem servidor]\nUsuario=u\n[Sem servidor e Jobs]\nJobs=0\n[Jobs demais]\nServer=X\nJobs=257\n"
                    "[Jobs zero]\nServer=X\nJobs=0\n[Clara]\nServer=X\nSenha=clara\n[Outra chave]\nServer=X\nSenha=" +
                    foreign + "\n[Duas vezes]\nServer=X\n[DUAS VEZES]\nServer=Y\n[Certa]\nServer=X\nJobs=256\nSenha=" +
                    own + "\n[Vazia]\nServer=X\nSenha=" + none + "\n")
                       .toUtf8());
    const StoresFile file;
    // Faults of single stores do not make the whole file ignored; each is reported by its own
    // entry.
    ASSERT_EQ(file.IgnoredBecause(), std::nullopt);
    // The second argument given for %2 is itself the text "%1", so the path can be filled in by
    // the loop as for the other messages. For "Jobs zero" this gives "Jobs da loja Jobs zero em %1
    // ...", and arg with two strings replaces both in one pass, leaving the new %1 alone.
    const QString jobs = QStringLiteral("Jobs da loja %1 em %2 não é um número de 1 a 256");
    // "Sem servidor e Jobs" has two faults and must report the missing Server, not Jobs=0. The
    // duplicate is asked for in a third spelling, and its message uses the spelling of the first
    // section.
    for (const auto& [name, fault] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("Sem servidor"), QStringLiteral("a loja Sem servidor não tem Server em %1")},
             {QStringLiteral("Sem servidor e Jobs"), QStringLiteral("a loja Sem servidor e Jobs não tem Server em %1")},
             {QStringLiteral("Jobs demais"), jobs.arg(QStringLiteral("Jobs demais"), QStringLiteral("%1"))},
             {QStringLiteral("Jobs zero"), jobs.arg(QStringLiteral("Jobs zero"), QStringLiteral("%1"))},
             {QStringLiteral("Clara"),
              QStringLiteral("a senha da loja Clara em %1 está às claras; grave a loja de novo "
                             "com --save-store e --password-stdin, que a protege")},
             {QStringLiteral("Outra chave"),
              QStringLiteral("a senha da loja Outra chave em %1 não se abre com a chave deste usuário (") +
                  DataProtection().KeyPath() + QStringLiteral("); grave a loja de novo com --save-store")},
             {QStringLiteral("duas vezes"),
              QStringLiteral("a loja Duas vezes aparece em mais de uma seção de %1 (letras maiúsculas e minúsculas "
                             "não distinguem lojas); deixe uma só")},
         })
        EXPECT_EQ(file.Find(name)->fault, fault.arg(Path())) << name.toStdString();
    // Without the password, one that the key does not open is not looked at; one in the clear is seen.
    EXPECT_EQ(file.Find(QStringLiteral("Outra chave"), false)->fault, QString());
    EXPECT_NE(file.Find(QStringLiteral("Clara"), false)->fault, QString());
    const StoreEntry right = *file.Find(QStringLiteral("Certa"));
    EXPECT_EQ(right.fault, QString());
    // 256 is the largest value accepted; the 257 of "Jobs demais" is the first one refused.
    EXPECT_EQ(right.jobs, 256);
    EXPECT_EQ(Revealed(right.connection.senha), QStringLiteral("segredo"));
    EXPECT_EQ(file.Find(QStringLiteral("Vazia"))->fault, QString());
    // The file has ten sections but nine names, as the two spellings of "Duas vezes" count as one
    // store.
    EXPECT_EQ(file.Names().size(), 9);
}

// Whoever may write the file may point a store at a server of their own: such a file has no stores,
// and a save leaves it as it is.
TEST_F(StoresFileTest, AFileOrFolderOthersMayWriteIsRefusedAndNeverSaved)
{
    const QString folder = home.filePath(QStringLiteral("config/Nuvexo"));
    StoresFile().Save(QStringLiteral("Loja 1"), {QStringLiteral("LOJA1"), {}, {}}, std::nullopt);
    const QByteArray before = ReadBytes(Path());
    // Write permission for the group alone is enough for a refusal. The folder counts too: whoever
    // may write in it can replace a file that is itself 0600.
    for (const auto& [target, mode, reason] : std::vector<std::tuple<QString, mode_t, QString>>{
             {Path(), 0620,
              QStringLiteral("pode ser alterado por outros usuários (modo 0620); corrija com chmod go-w %1")
                  .arg(Path())},
             {Path(), 0666,
              QStringLiteral("pode ser alterado por outros usuários (modo 0666); corrija com chmod go-w %1")
                  .arg(Path())},
             {folder, 0777,
              QStringLiteral("a pasta %1 pode ser alterada por outros usuários (modo 0777); corrija com "
                             "chmod go-w %1")
                  .arg(folder)},
         }) {
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode), 0);
        // Built after the chmod, so that it meets the mode under test.
        StoresFile file;
        EXPECT_EQ(file.IgnoredBecause(), reason);
        EXPECT_EQ(file.Names(), QStringList());
        EXPECT_EQ(ErrorOf([&] {
                      file.Save(QStringLiteral("Loja 2"), {QStringLiteral("LOJA2"), {}, {}}, std::nullopt);
                  }),
                  QStringLiteral("o arquivo de lojas %1 não pôde ser gravado: %2").arg(Path(), reason));
        EXPECT_EQ(ReadBytes(Path()), before);
        // Puts the private mode back so that each case has a single cause; otherwise the folder's
        // case would run with the file still at 0666.
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), target == folder ? 0700 : 0600), 0);
    }
    // With the modes restored the store is there again, so the refusals came from the modes alone
    // and changed nothing.
    EXPECT_EQ(StoresFile().Names(), QStringList{QStringLiteral("Loja 1")});
}

// Another user's file, even one nobody else may write, is not the user's to trust.
TEST_F(StoresFileTest, AnotherUsersFileIsRefused)
{
    // The body runs in two roles. The first makes the file and starts the step as an ordinary
    // user, then returns; the step skips this block and does the checking below.
    if (!InOrdinaryUserStep()) {
        const QString folder = home.filePath(QStringLiteral("config/Nuvexo"));
        StoresFile().Save(QStringLiteral("Loja 1"), {QStringLiteral("LOJA1"), {}, {}}, std::nullopt);
        // The ordinary user must be able to pass through every folder down to the file, and 0700
        // would stop that before ownership was looked at.
        for (const QString& path : {home.path(), home.filePath(QStringLiteral("config")), folder})
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        // Readable by others but writable by its owner alone, which leaves the owner as the only
        // ground for refusal.
        ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0644), 0);
        // The step runs as another user, so the path and the owner's uid are handed over through
        // the environment.
        RunStepAsOrdinaryUser({{QStringLiteral("NUVEXO_TEST_FILE"), Path()},
                               {QStringLiteral("NUVEXO_TEST_OWNER"), QString::number(::geteuid())}});
        return;
    }
    const QString path = qEnvironmentVariable("NUVEXO_TEST_FILE");
    const StoresFile file(path);
    EXPECT_EQ(file.IgnoredBecause(),
              QStringLiteral("pertence a outro usuário (uid %1)").arg(qEnvironmentVariable("NUVEXO_TEST_OWNER")));
    EXPECT_EQ(file.Find(QStringLiteral("Loja 1")), std::nullopt);
}

// The limit is far beyond a chain, yet a save that would cross it writes nothing, and a file
// beyond it is neither read nor replaced.
TEST_F(StoresFileTest, ASaveThatWouldCrossTheLimitIsRefusedBeforeAnythingIsWritten)
{
    const QByteArray store = "[Loja 1]\nServer=LOJA1\n";
    // The store takes 22 bytes, and "; " and the line end 3 more, so the file is 37 bytes short of
    // the limit (22 + 2 + limit - 22 - 40 + 1). It is still read, but a save that needs more than
    // 37 bytes must be refused.
    QByteArray full = store + "; " + QByteArray(kMaxStoresFileSize - store.size() - 40, 'x') + "\n";
    WritePrivately(full);
    StoresFile file;
    EXPECT_EQ(file.Names(), QStringList{QStringLiteral("Loja 1")});
    // The limit is written out in the expected messages here and below, so they must change
    // together with kMaxStoresFileSize.
    EXPECT_EQ(
        ErrorOf([&] {
            file.Save(QStringLiteral("Loja 2"), {QStringLiteral("LOJA2"), {}, {}}, std::nullopt);
        }),
        QStringLiteral("o arquivo de lojas %1 não pôde ser gravado: o arquivo passaria de 67108864 bytes").arg(Path()));
    EXPECT_EQ(ReadBytes(Path()), full);
    EXPECT_THAT(Entries(home.filePath(QStringLiteral("config/Nuvexo"))),
                ::testing::ElementsAre(QStringLiteral("Lojas.ini")));

    // 41 bytes on top of limit - 37 make limit + 4, just over. Blank lines add no store, so size
    // is the only thing wrong with the file.
    full += QByteArray(41, '\n');
    WritePrivately(full);
    StoresFile beyond;
    EXPECT_EQ(beyond.IgnoredBecause(), QStringLiteral("tem mais de 67108864 bytes"));
    EXPECT_EQ(beyond.Names(), QStringList());
    // Removing would make the file smaller, yet it is refused too: the change starts from the
    // file's contents, and a file over the limit is not read.
    EXPECT_EQ(ErrorOf([&] { beyond.Remove(QStringLiteral("Loja 1")); }),
              QStringLiteral("o arquivo de lojas %1 não pôde ser gravado: tem mais de 67108864 bytes").arg(Path()));
    EXPECT_EQ(ReadBytes(Path()).size(), full.size());
    EXPECT_THAT(Entries(home.filePath(QStringLiteral("config/Nuvexo"))),
                ::testing::ElementsAre(QStringLiteral("Lojas.ini")));
}

} // namespace
