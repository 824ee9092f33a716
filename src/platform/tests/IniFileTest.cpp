/*
 * Checks the settings file at two levels: tables of byte strings go through FindValue and
 * WithValue without a disk, then a fixture works on real files to check modes, links, failed
 * saves, the size limit and competing writers. The write table feeds the result of WithValue back
 * to FindValue, so both have to agree on the format. Tests that depend on permissions have two
 * parts: the outer run prepares the files and gives them to an ordinary user, the inner step reads
 * and writes as that user, and the outer run then inspects what is left.
 */
#include "platform/settings/IniFile.h"
#include "testsupport/core/OrdinaryUser.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using nuvexo::IniFile;
using nuvexo::testing::Entries;
using nuvexo::testing::ErrorOf;
using nuvexo::testing::GiveToOrdinaryUser;
using nuvexo::testing::InOrdinaryUserStep;
using nuvexo::testing::Mode;
using nuvexo::testing::ReadBytes;
using nuvexo::testing::RunStepAsOrdinaryUser;
using nuvexo::testing::WriteBytes;

namespace {

// The error a write raises, or empty text when it succeeds.
QString writeError(IniFile& ini, const QString& section, const QString& key, const QString& value)
{
    return ErrorOf([&] { ini.WriteString(section, key, value); });
}

// One lookup in a file given as bytes. An expected nullopt means that the key was not found, which
// is a different result from an empty text, where the key is there without a value.
struct ReadCase {
    const char* name;
    QByteArray content;
    const char* section;
    const char* key;
    std::optional<QString> expected;
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheValueByTheFormatsRules)
{
    const ReadCase& c = GetParam();
    // The names are decoded as UTF-8 here, so the table can spell accented letters as escaped
    // bytes.
    EXPECT_EQ(IniFile::FindValue(c.content, QString::fromUtf8(c.section), QString::fromUtf8(c.key)), c.expected);
}

// Longer than the 2047 UTF-16 units at which a value is cut, with or without quotes around it.
const QString kLong3000 = QString(3000, QLatin1Char('x'));
// A character outside the basic plane straddling the cut: it is kept whole or not at all.
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");

// Names match in either letter case, accents included, and the first key found wins, even in a
// later section of the same name: SecondSectionOfTheName passes the first [BD], which lacks the
// key, and takes 2 from [bd]. Outer blanks go first, then one matching pair of quotes, so blanks
// inside quotes stay. The cut comes last: 2046 letters and a character of two UTF-16 units make
// 2048, one more than 2047, because the pair is not split.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"EmptyFile", "", "BD", "Server", std::nullopt},
        ReadCase{"NoSection", "[Outra]\nServer=a\n", "BD", "Server", std::nullopt},
        ReadCase{"NoKey", "[BD]\nUsuario=a\n", "BD", "Server", std::nullopt},
        ReadCase{"KeyBeforeAnySection", "Server=a\n[BD]\n", "BD", "Server", std::nullopt},
        ReadCase{"KeyOfTheNextSection", "[BD]\n[X]\nServer=a\n", "BD", "Server", std::nullopt},
        ReadCase{"CommentIsNoKey", "[BD]\n;Server=a\n# Server=b\n", "BD", "Server", std::nullopt},
        ReadCase{"EmptyValueIsEmptyText", "[BD]\nServer=\n", "BD", "Server", QString()},
        ReadCase{"BlanksOnlyIsEmptyText", "[BD]\nServer= \t \n", "BD", "Server", QString()},
        ReadCase{"CapitalNames", "[BD]\nSERVER=a\n", "bd", "server", QStringLiteral("a")},
        ReadCase{"SmallNames", "[bd]\nserver=a\n", "BD", "Server", QStringLiteral("a")},
        ReadCase{"AccentedNamesIgnoreCase", "[BD]\nSENHA_\xC3\x87\xC3\x83O=a\n", "BD", "senha_\xC3\xA7\xC3\xA3o",
                 QStringLiteral("a")},
        ReadCase{"BlanksAroundNameAndValue", "  [ BD ]  \n \t Server \t=  x  y \t\n", "BD", "Server",
                 QStringLiteral("x  y")},
        ReadCase{"DoubleQuotes", "[BD]\nServer= \" a \" \n", "BD", "Server", QStringLiteral(" a ")},
        ReadCase{"SingleQuotes", "[BD]\nServer='a'\n", "BD", "Server", QStringLiteral("a")},
        ReadCase{"OnlyOnePairRemoved", "[BD]\nServer=\"\"a\"\"\n", "BD", "Server", QStringLiteral("\"a\"")},
        ReadCase{"MismatchedQuotesKept", "[BD]\nServer=\"a'\n", "BD", "Server", QStringLiteral("\"a'")},
        ReadCase{"LoneQuoteKept", "[BD]\nServer=\"\n", "BD", "Server", QStringLiteral("\"")},
        ReadCase{"InnerQuotesKept", "[BD]\nServer=a\"b\"\n", "BD", "Server", QStringLiteral("a\"b\"")},
        ReadCase{"EqualsInValue", "[BD]\nServer=a=b\n", "BD", "Server", QStringLiteral("a=b")},
        ReadCase{"FirstOfTwoKeys", "[BD]\nServer=1\nserver=2\n", "BD", "Server", QStringLiteral("1")},
        ReadCase{"SecondSectionOfTheName", "[BD]\nA=1\n[X]\nServer=0\n[bd]\nServer=2\n", "BD", "Server",
                 QStringLiteral("2")},
        ReadCase{"CrLfLineEnds", "[BD]\r\nServer=a\r\nUsuario=b\r\n", "BD", "Server", QStringLiteral("a")},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[BD]\nServer=a\n", "BD", "Server", QStringLiteral("a")},
        ReadCase{"LastLineWithoutBreak", "[BD]\nServer=a", "BD", "Server", QStringLiteral("a")},
        ReadCase{"MarkInsideTheFileIsACharacter", "[BD]\nUsuario=\xEF\xBB\xBF\n", "BD", "Usuario",
                 QString(QChar(0xFEFF))},
        ReadCase{"Utf8Value", "[BD]\nUsuario=Jo\xC3\xA3o\n", "BD", "Usuario", QString::fromUtf8("Jo\xC3\xA3o")},
        ReadCase{"CutAt2047", "[BD]\nServer=" + kLong3000.toUtf8() + "\n", "BD", "Server", kLong3000.left(2047)},
        ReadCase{"CutAfterQuotesRemoved", "[BD]\nServer=\"" + kLong3000.toUtf8() + "\"\n", "BD", "Server",
                 kLong3000.left(2047)},
        ReadCase{"CutNeverSplitsACharacter",
                 "[BD]\nServer=" + QString(2046, QLatin1Char('a')).toUtf8() + kEmoji.toUtf8() + "b\n", "BD", "Server",
                 QString(2046, QLatin1Char('a')) + kEmoji}),
    [](const auto& info) { return std::string(info.param.name); });

// One edit in section BD, which the test itself fixes. Both contents are whole files and are
// compared byte for byte, so a change to a neighbouring line fails too.
struct WriteCase {
    const char* name;
    QByteArray before;
    const char* key;
    const char* value;
    QByteArray after;
};

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyTheKeysLine)
{
    const WriteCase& c = GetParam();
    // WithValue returns the new content and leaves its input alone, so the whole table runs
    // without a file.
    const QByteArray after =
        IniFile::WithValue(c.before, QStringLiteral("BD"), QString::fromUtf8(c.key), QString::fromUtf8(c.value));
    EXPECT_EQ(after, c.after);
    // What is written reads back, as far as the reading rules let it.
    EXPECT_EQ(IniFile::FindValue(after, QStringLiteral("BD"), QString::fromUtf8(c.key)),
              QString::fromUtf8(c.value).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed());
}

// An existing key keeps its spelling, indent and the blanks around the equals sign; only the value
// and what trails it change. A new key goes below the last key of the first section with the name,
// ahead of the blank lines and comments that lead to the next one. A new section follows an empty
// line unless the file has no text. Added lines use the file's own line ends, and a last bare CR
// is completed with LF alone. A line break in a value becomes a blank, so it cannot start a
// section.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(WriteCase{"NewFile", "", "Server", "xe", "[BD]\nServer=xe\n"},
                      WriteCase{"ReplacedInPlaceKeepingSpellingAndSpacing", "; c\n[bd]\n  SERVER = old \nUsuario=u\n",
                                "Server", "new", "; c\n[bd]\n  SERVER = new\nUsuario=u\n"},
                      WriteCase{"EmptyValue", "[BD]\nServer=old\n", "Server", "", "[BD]\nServer=\n"},
                      WriteCase{"AddedAfterTheLastKeyOfItsSection", "[BD]\nServer=a\n\n; the next one\n[X]\nk=v\n",
                                "Usuario", "u", "[BD]\nServer=a\nUsuario=u\n\n; the next one\n[X]\nk=v\n"},
                      WriteCase{"AddedToAnEmptySection", "[BD]\n[X]\n", "Server", "a", "[BD]\nServer=a\n[X]\n"},
                      WriteCase{"AddedToTheFirstSectionOfTheName", "[BD]\nA=1\n[bd]\nB=2\n", "Server", "a",
                                "[BD]\nA=1\nServer=a\n[bd]\nB=2\n"},
                      WriteCase{"OnlyThisSectionsKeyReplaced", "[X]\nServer=1\n[BD]\nServer=2\n", "Server", "3",
                                "[X]\nServer=1\n[BD]\nServer=3\n"},
                      WriteCase{"SectionAddedAtTheEnd", "[X]\nk=v\n", "Server", "a", "[X]\nk=v\n\n[BD]\nServer=a\n"},
                      WriteCase{"AfterALastLineWithoutBreak", "[BD]\nServer=a", "Usuario", "u",
                                "[BD]\nServer=a\nUsuario=u\n"},
                      WriteCase{"SectionAfterALastLineWithoutBreak", "k=v", "Server", "a", "k=v\n\n[BD]\nServer=a\n"},
                      WriteCase{"LastLineEndingInABareCr", "[X]\r\nk=v\r\r", "Server", "a",
                                "[X]\r\nk=v\r\r\n\r\n[BD]\r\nServer=a\r\n"},
                      WriteCase{"CrLfAndMarkKept", "\xEF\xBB\xBF; c\r\n[BD]\r\nServer=a\r\n", "Usuario", "u",
                                "\xEF\xBB\xBF; c\r\n[BD]\r\nServer=a\r\nUsuario=u\r\n"},
                      WriteCase{"CrLfReplaced", "[BD]\r\nServer=a\r\n\r\n", "Server", "b", "[BD]\r\nServer=b\r\n\r\n"},
                      WriteCase{"OnlyAMark", "\xEF\xBB\xBF", "Server", "a", "\xEF\xBB\xBF[BD]\nServer=a\n"},
                      WriteCase{"LineBreaksCannotAddKeys", "[BD]\nServer=a\n", "Server", "x\n[BD]\nSenha=y",
                                "[BD]\nServer=x [BD] Senha=y\n"},
                      WriteCase{"Utf8", "[BD]\nUsuario=a\n", "Usuario", "Jo\xC3\xA3o", "[BD]\nUsuario=Jo\xC3\xA3o\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class IniFileOnDisk : public ::testing::Test {
protected:
    // Only builds the name below the temporary folder; nothing is created on disk.
    QString Path(const QString& name) const { return home.filePath(name); }
    QTemporaryDir home;
};

TEST_F(IniFileOnDisk, MissingFileGivesDefaultsAndTheFirstWritesCreateAPrivateFolderAndFile)
{
    const QString path = Path(QStringLiteral("config/Nuvexo/Nuvexo.ini"));
    {
        IniFile ini(path);
        // The default comes back because there is no file to read, and that is not an error.
        EXPECT_EQ(ini.ReadString(QStringLiteral("BD"), QStringLiteral("Server"), QStringLiteral("xe")),
                  QStringLiteral("xe"));
        // Reading alone leaves the disk as it was: not even the outermost folder appears before
        // the first write.
        EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("config"))));
        ini.WriteString(QStringLiteral("BD"), QStringLiteral("Server"), QStringLiteral("s"));
        // The second write has to build on the first one's content, or Server would be missing
        // from the final file.
        ini.WriteString(QStringLiteral("BD"), QStringLiteral("Usuario"), QStringLiteral("u"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("BD"), QStringLiteral("Usuario"), QString()), QStringLiteral("u"));
    }
    EXPECT_EQ(ReadBytes(path), QByteArray("[BD]\nServer=s\nUsuario=u\n"));
    // Each folder made on the way is open to its owner only, not just the innermost one.
    EXPECT_EQ(Mode(Path(QStringLiteral("config"))), 0700u);
    EXPECT_EQ(Mode(Path(QStringLiteral("config/Nuvexo"))), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
    // Neither a temporary file nor a lock file may stay beside the settings once the object is
    // gone.
    EXPECT_THAT(Entries(Path(QStringLiteral("config/Nuvexo"))), ::testing::ElementsAre(QStringLiteral("Nuvexo.ini")));
}

TEST_F(IniFileOnDisk, HandEditedFileKeepsEveryOtherByte)
{
    const QString path = Path(QStringLiteral("Nuvexo.ini"));
    // The sample combines a byte order mark, CRLF line ends, comments, the same key in another
    // section, a line without an equals sign and a last line without a break, each of which a
    // careless rewrite would change.
    const QByteArray before = "\xEF\xBB\xBF; written by hand\r\n[Outra]\r\nServer=outro\r\n\r\n[bd]\r\n"
                              "SERVER = \"antigo\"\r\nextra=\t1 \r\nlinha sem igual\r\n\r\n; fim\r\n[Z]\r\nz=\xC3\xA9";
    WriteBytes(path, before);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    IniFile ini(path);
    ini.WriteString(QStringLiteral("BD"), QStringLiteral("Server"), QStringLiteral("novo"));
    ini.WriteString(QStringLiteral("BD"), QStringLiteral("Senha"), QStringLiteral("p"));
    // SERVER keeps its spelling and spacing, while the quotes go with the old value. Senha lands
    // below the line without an equals sign, since that is the last line of the section before the
    // blank one, and the file still ends without a line break.
    EXPECT_EQ(ReadBytes(path), QByteArray("\xEF\xBB\xBF; written by hand\r\n[Outra]\r\nServer=outro\r\n\r\n[bd]\r\n"
                                          "SERVER = novo\r\nextra=\t1 \r\nlinha sem igual\r\nSenha=p\r\n\r\n; fim\r\n"
                                          "[Z]\r\nz=\xC3\xA9"));
    // The file was made readable for everyone above; a save narrows it to its owner.
    EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(IniFileOnDisk, FolderThatCannotBeMadeGivesDefaultsAndUnableToWrite)
{
    // A plain file where a folder is needed makes creation fail whoever runs the test, so this
    // case needs no change of user.
    WriteBytes(Path(QStringLiteral("file")), "not a folder");
    const QString path = Path(QStringLiteral("file/Nuvexo/Nuvexo.ini"));
    IniFile ini(path);
    // Reading does not report the broken path; the error comes with the first attempt to write.
    EXPECT_EQ(ini.Value(QStringLiteral("BD"), QStringLiteral("Server")), std::nullopt);
    EXPECT_EQ(writeError(ini, QStringLiteral("BD"), QStringLiteral("Server"), QStringLiteral("a")),
              QStringLiteral("Unable to write to ") + path);
}

// The steps that permissions must stop run as an ordinary user: permissions do not bind the superuser.
TEST_F(IniFileOnDisk, ReadOnlyFolderGivesUnableToWriteAndKeepsTheFile)
{
    // The inner step: it finds its file through the environment variable and returns before the
    // set-up, which belongs to the outer run.
    if (InOrdinaryUserStep()) {
        const QString path = qEnvironmentVariable("NUVEXO_TEST_PATH");
        IniFile ini(path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("BD"), QStringLiteral("Server"), QString()), QStringLiteral("old"));
        EXPECT_EQ(writeError(ini, QStringLiteral("BD"), QStringLiteral("Server"), QStringLiteral("new")),
                  QStringLiteral("Unable to write to ") + path);
        return;
    }
    // A temporary folder starts out closed to other users, so it is opened for passage; otherwise
    // the inner step would fail on the way to its file and not for the reason under test.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QString folder = Path(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Nuvexo.ini");
    WriteBytes(path, "[BD]\nServer=old\n");
    GiveToOrdinaryUser(folder);
    GiveToOrdinaryUser(path);
    ::chmod(QFile::encodeName(folder).constData(), 0500);
    // For this step the folder has mode 0500: its owner can enter and list it but not create an
    // entry, so a new file that would take the old one's place cannot be made. The mode is widened
    // again right after.
    RunStepAsOrdinaryUser({{QStringLiteral("NUVEXO_TEST_PATH"), path}});
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    EXPECT_EQ(ReadBytes(path), QByteArray("[BD]\nServer=old\n"));
    // The failed save must not leave a temporary file behind either.
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("Nuvexo.ini")});
}

TEST_F(IniFileOnDisk, UnreadableFileReadsAsMissingAndIsNeverReplaced)
{
    if (InOrdinaryUserStep()) {
        const QString path = qEnvironmentVariable("NUVEXO_TEST_PATH");
        IniFile ini(path);
        // For a reader the file counts as missing, so the defaults apply.
        EXPECT_EQ(ini.Value(QStringLiteral("BD"), QStringLiteral("Server")), std::nullopt);
        // A writer may not treat the same file as missing: starting from empty content would lose
        // the section [Outra] and the old value.
        EXPECT_EQ(writeError(ini, QStringLiteral("BD"), QStringLiteral("Server"), QStringLiteral("new")),
                  QStringLiteral("Unable to write to ") + path);
        return;
    }
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QString folder = Path(QStringLiteral("mine"));
    const QString path = folder + QStringLiteral("/Nuvexo.ini");
    WriteBytes(path, "[BD]\nServer=old\n[Outra]\nk=v\n");
    // The user owns the folder and may create and rename files in it, so a replacement would
    // succeed if it were tried. Only the refusal to write over content that could not be read
    // keeps the file.
    GiveToOrdinaryUser(folder);
    GiveToOrdinaryUser(path);
    ::chmod(QFile::encodeName(path).constData(), 0200); // writable, not readable
    RunStepAsOrdinaryUser({{QStringLiteral("NUVEXO_TEST_PATH"), path}});
    EXPECT_EQ(ReadBytes(path), QByteArray("[BD]\nServer=old\n[Outra]\nk=v\n"));
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("Nuvexo.ini")});
}

TEST_F(IniFileOnDisk, SavesThroughASymbolicLinkAndNeverOverAFolder)
{
    // Settings kept in a repository of dotfiles, linked into place.
    const QString target = Path(QStringLiteral("dotfiles/Nuvexo.ini"));
    WriteBytes(target, "; mine\n[BD]\nServer=old\n");
    const QString link = Path(QStringLiteral("Nuvexo.ini"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString folder = Path(QStringLiteral("Folder.ini"));
    ASSERT_TRUE(QDir().mkpath(folder));

    {
        // The block ends the object's life before the link and its target are examined.
        IniFile linked(link);
        EXPECT_EQ(linked.ReadString(QStringLiteral("BD"), QStringLiteral("Server"), QString()), QStringLiteral("old"));
        EXPECT_EQ(writeError(linked, QStringLiteral("BD"), QStringLiteral("Server"), QStringLiteral("new")), QString());
    }
    // A save that renamed a new file onto the given path would turn the link into a plain file and
    // leave the target with the old value.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(target), QByteArray("; mine\n[BD]\nServer=new\n"));
    // The folder of the target holds no leftover from the save.
    EXPECT_EQ(Entries(Path(QStringLiteral("dotfiles"))), QStringList{QStringLiteral("Nuvexo.ini")});

    // A folder in the file's place reads like missing settings, refuses the write with the usual
    // message and is still a folder afterwards.
    IniFile inFolder(folder);
    EXPECT_EQ(inFolder.Value(QStringLiteral("BD"), QStringLiteral("Server")), std::nullopt);
    EXPECT_EQ(writeError(inFolder, QStringLiteral("BD"), QStringLiteral("Server"), QStringLiteral("new")),
              QStringLiteral("Unable to write to ") + folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(IniFileOnDisk, SaveThatFailsHalfwayLeavesTheOldFileWholeAndNoTemporaryFile)
{
    const QString path = Path(QStringLiteral("Nuvexo.ini"));
    const QByteArray before = "[BD]\nServer=old\n";
    WriteBytes(path, before);
    // A file-size limit makes the disk look full once the new file passes 4 KiB.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ by default ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the code under test can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, because a process without privileges cannot raise its hard
    // limit again.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    IniFile ini(path);
    // The 8000 letters alone exceed the 4096 bytes allowed, so the new content cannot be written
    // in full.
    const QString error =
        writeError(ini, QStringLiteral("BD"), QStringLiteral("Server"), QString(8000, QLatin1Char('n')));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler act on the whole process, so both are put back before the checks and the
    // tests that follow.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(error, QStringLiteral("Unable to write to ") + path);
    // The old bytes are intact, which rules out a save that empties the file first and then fills
    // it.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_THAT(Entries(home.path()), ::testing::ElementsAre(QStringLiteral("Nuvexo.ini")));
}

TEST_F(IniFileOnDisk, AFileBeyondTheSizeLimitIsIgnoredAndKeptBesideTheFreshOne)
{
    const QString path = Path(QStringLiteral("Nuvexo.ini"));
    const QByteArray head = "[BD]\nServer=old\n";
    // Line breaks fill the file to exactly kMaxFileSize, which is still accepted; one byte more,
    // below, is not.
    QByteArray atTheLimit = head + QByteArray(IniFile::kMaxFileSize - head.size(), '\n');
    WriteBytes(path, atTheLimit);
    // Each of these objects lives for one statement only, so neither is around when the file is
    // rewritten.
    EXPECT_EQ(IniFile(path).Value(QStringLiteral("BD"), QStringLiteral("Server")), QStringLiteral("old"));
    EXPECT_EQ(IniFile(path).IgnoredBecause(), std::nullopt);

    const QByteArray beyond = atTheLimit + '\n';
    WriteBytes(path, beyond);
    IniFile ini(path);
    EXPECT_EQ(ini.Value(QStringLiteral("BD"), QStringLiteral("Server")), std::nullopt);
    // The reason is given in words for the user; the limit it names is 1024 × 1024 bytes.
    EXPECT_EQ(ini.IgnoredBecause(), QStringLiteral("tem mais de 1048576 bytes"));
    // The ignored content is no basis for the new file, so it holds just the keys written here,
    // both from one call.
    ini.WriteStrings(QStringLiteral("BD"), {{QStringLiteral("Server"), QStringLiteral("new")},
                                            {QStringLiteral("Usuario"), QStringLiteral("u")}});
    EXPECT_EQ(ReadBytes(path), QByteArray("[BD]\nServer=new\nUsuario=u\n"));
    EXPECT_EQ(Mode(path), 0600u);
    // The ignored file is kept byte for byte under the added suffix, so nothing the user had is
    // lost.
    EXPECT_EQ(ReadBytes(path + QStringLiteral(".bak")), beyond);
    // The same object now has a file within the limit, so its reason is cleared without opening it
    // anew.
    EXPECT_EQ(ini.IgnoredBecause(), std::nullopt);
    EXPECT_THAT(Entries(home.path()),
                ::testing::ElementsAre(QStringLiteral("Nuvexo.ini"), QStringLiteral("Nuvexo.ini.bak")));
}

TEST_F(IniFileOnDisk, TwoWritersAtOnceNeverMixTheirKeys)
{
    const QString path = Path(QStringLiteral("Nuvexo/Nuvexo.ini"));
    // The keys are written one call at a time, so writers that took turns between calls would
    // leave both names in the file.
    const auto writeAll = [&](IniFile& ini, const QString& who) {
        for (const char* key : {"Server", "Usuario", "Senha"})
            ini.WriteString(QStringLiteral("BD"), QString::fromUtf8(key), who);
    };
    std::atomic<bool> secondDone = false;
    std::thread second;
    {
        IniFile first(path);
        // This write comes before the thread starts, so the first writer already has the file when
        // the second one asks for it.
        first.WriteString(QStringLiteral("BD"), QStringLiteral("Server"), QStringLiteral("first"));
        second = std::thread([&] {
            IniFile other(path);
            writeAll(other, QStringLiteral("second"));
            secondDone = true;
        });
        // The second writer waits for the first to be released, however long it takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The pause gives a second writer that does not wait enough time to finish and be noticed.
        EXPECT_FALSE(secondDone);
        first.WriteString(QStringLiteral("BD"), QStringLiteral("Usuario"), QStringLiteral("first"));
        first.WriteString(QStringLiteral("BD"), QStringLiteral("Senha"), QStringLiteral("first"));
    }
    // The join stands after the block because the second writer waits for first to be destroyed;
    // joining inside it would never return.
    second.join();
    // The second writer ran after the first was done, so each key carries its name.
    EXPECT_EQ(ReadBytes(path), QByteArray("[BD]\nServer=second\nUsuario=second\nSenha=second\n"));
}

} // namespace
