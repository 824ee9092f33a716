/*
 * Exercises AtomicFile through what it leaves in the file system: contents, modes, inode data and
 * folder listings around a commit. Many tests go through save, which constructs, opens, writes and
 * commits in that order; those that must look or interfere between the steps hold the object
 * themselves. An fsync defined here takes the library's place and feeds two counters, which the
 * flush test resets before each save. The refusal cases run from a table, one target each, and
 * compare the stat results taken before and after the failed save.
 */
#include "platform/files/AtomicFile.h"
#include "testsupport/core/FullDisk.h"
#include "testsupport/core/Probes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// The test program's own fsync stands in for the C library's (the executable's definition wins for
// the calls of the layer it links) and counts the files and folders flushed before it flushes them.
namespace {
int fileSyncs = 0;
int folderSyncs = 0;
} // namespace

extern "C" int fsync(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        ++(S_ISDIR(st.st_mode) ? folderSyncs : fileSyncs);
    using Fsync = int (*)(int);
    // RTLD_NEXT searches the libraries loaded after this executable, so the call reaches the real
    // function instead of coming back here. The static makes the lookup happen once.
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

using nuvexo::AtomicFile;
using nuvexo::FileError;
using nuvexo::testing::Entries;
using nuvexo::testing::ErrorOf;
using nuvexo::testing::FullDisk;
using nuvexo::testing::Mode;
using nuvexo::testing::ReadBytes;
using nuvexo::testing::WriteBytes;

namespace {

using Existing = AtomicFile::Existing;

// A failing step throws out of here, and the file object is then destroyed uncommitted.
void save(const QString& path, const QByteArray& bytes, mode_t mode = 0600, Existing existing = Existing::Replace)
{
    AtomicFile file(path, mode, existing);
    file.Open();
    file.Write(bytes);
    file.Commit();
}

struct stat StatOf(const QString& path)
{
    struct stat st {};
    // lstat looks at a link itself, not at what it leads to. On failure the test is marked as
    // failed and the zeroed struct is returned.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    return st;
}

class AtomicFileTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }
    // A fresh folder for each test, removed with its contents when the fixture is destroyed.
    QTemporaryDir folder;
};

TEST_F(AtomicFileTest, NewAndReplacedFilesGetTheirModeAndNothingElseAppears)
{
    const QString path = Path(QStringLiteral("a.txt"));
    // A mask of 077 would cut 0644 down to 0600 if the mode were left to the creating call alone.
    // The mask belongs to the whole process, so the old one is put back below.
    const mode_t mask = ::umask(077);
    save(path, "one", 0644);
    EXPECT_EQ(ReadBytes(path), QByteArray("one"));
    EXPECT_EQ(Mode(path), 0644u) << "the umask does not narrow the mode asked for";

    // 0604 differs from the 0644 given before and from the 0640 passed next, so it can only come
    // from the file being replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    save(path, "two", 0640, Existing::ReplaceKeepingMode);
    EXPECT_EQ(ReadBytes(path), QByteArray("two"));
    EXPECT_EQ(Mode(path), 0604u);
    // Set-user-id, set-group-id and sticky bits are not carried over, nor given.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 07755), 0);
    save(path, "kept", 0640, Existing::ReplaceKeepingMode);
    EXPECT_EQ(Mode(path), 0755u);
    // Replace takes the mode from the argument: 04640 loses its set-user-id bit and 0640 remains.
    save(path, "given", 04640);
    EXPECT_EQ(Mode(path), 0640u);
    save(path, "three", 0600);
    EXPECT_EQ(ReadBytes(path), QByteArray("three"));
    EXPECT_EQ(Mode(path), 0600u);
    ::umask(mask);
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("a.txt")});
}

TEST_F(AtomicFileTest, ALibraryWritesThroughTheTemporaryPathAndNothingShowsBeforeTheCommit)
{
    const QString path = Path(QStringLiteral("book.xlsx"));
    AtomicFile file(path, 0600);
    file.Open();
    // Opened by path, as a library that takes only a file name would do it. The result of fclose
    // is checked because buffered bytes may reach the file only then.
    FILE* byName = std::fopen(QFile::encodeName(file.TemporaryPath()).constData(), "wb");
    ASSERT_NE(byName, nullptr);
    std::fputs("written by name", byName);
    ASSERT_EQ(std::fclose(byName), 0);
    EXPECT_EQ(Entries(folder.path()), QStringList()) << "an unnamed file until it is complete";
    file.Commit();
    EXPECT_EQ(ReadBytes(path), QByteArray("written by name"));
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("book.xlsx")});
}

// SQLite resolves a /proc name to the file's own, which an unnamed file lacks.
TEST_F(AtomicFileTest, ANamedTemporaryFileIsARealNameBesideTheTargetUntilTheCommit)
{
    const QString path = Path(QStringLiteral("loja.db"));
    // The order matters: Fail needs the name to be free, and Replace then finds the file that the
    // first round made.
    for (const Existing existing : {Existing::Fail, Existing::Replace}) {
        AtomicFile file(path, 0644, existing, AtomicFile::Temporary::Named);
        file.Open();
        const QFileInfo temporary(file.TemporaryPath());
        EXPECT_FALSE(temporary.isSymLink());
        // Neither a rename nor a hard link can cross file systems, so the temporary has to be in
        // the target's own folder.
        EXPECT_EQ(temporary.absolutePath(), folder.path());
        EXPECT_TRUE(temporary.fileName().startsWith(QStringLiteral(".loja.db."))) << temporary.fileName().toStdString();
        WriteBytes(temporary.filePath(), existing == Existing::Fail ? "first" : "second");
        file.Commit();
        EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("loja.db")});
    }
    EXPECT_EQ(ReadBytes(path), QByteArray("second"));
    EXPECT_EQ(Mode(path), 0644u);
}

TEST_F(AtomicFileTest, SymbolicLinksAreFollowedAndStay)
{
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("dotfiles"))));
    const QString real = Path(QStringLiteral("dotfiles/real.ini"));
    WriteBytes(real, "old");
    // A relative link to a relative link: each is read from the folder it lives in.
    ASSERT_EQ(::symlink("dotfiles/real.ini", QFile::encodeName(Path(QStringLiteral("middle"))).constData()), 0);
    // The chain now runs from link.ini to middle and from there to dotfiles/real.ini.
    ASSERT_EQ(::symlink("middle", QFile::encodeName(Path(QStringLiteral("link.ini"))).constData()), 0);
    AtomicFile file(Path(QStringLiteral("link.ini")), 0600);
    file.Open();
    // After Open the target is the end of the chain. Replacing link.ini itself would leave a plain
    // file in the link's place and the old text in real.ini.
    EXPECT_EQ(file.Target(), real);
    file.Write("new");
    file.Commit();
    EXPECT_EQ(ReadBytes(real), QByteArray("new"));
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("link.ini"))).isSymLink());
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("middle"))).isSymLink());

    // A dangling link gets its target made.
    ASSERT_EQ(::symlink("dotfiles/made.ini", QFile::encodeName(Path(QStringLiteral("dangling"))).constData()), 0);
    save(Path(QStringLiteral("dangling")), "made");
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("dotfiles/made.ini"))), QByteArray("made"));

    // A link that names itself has no end, so following it must give up with an error instead of
    // running on.
    ASSERT_EQ(::symlink("loop", QFile::encodeName(Path(QStringLiteral("loop"))).constData()), 0);
    EXPECT_EQ(ErrorOf([&] { save(Path(QStringLiteral("loop")), "x"); }),
              QStringLiteral("há links simbólicos demais no caminho"));
}

// One target that must be refused: arrange builds it at the given path and reason is the exact
// message expected. The name becomes part of the test's name, so it may hold only characters that
// GoogleTest accepts there.
struct Refusal {
    const char* name;
    std::function<void(const QString& path)> arrange;
    const char* reason;
    bool needsRoot = false;
};

class AtomicFileRefuses : public ::testing::TestWithParam<Refusal> {};

// Refused for the superuser too: the tests need no ordinary user here.
TEST_P(AtomicFileRefuses, ATargetTheUserMayNotWriteAndLeavesItAsItWas)
{
    const Refusal& refusal = GetParam();
    // Asked before arrange runs, as its chown would fail for an ordinary user.
    if (refusal.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give a file to another user";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("target"));
    refusal.arrange(path);
    const struct stat before = StatOf(path);
    // Taken after arrange, so the target is in the list and a temporary left behind would show as
    // one entry more.
    const QStringList entries = Entries(folder.path());

    EXPECT_EQ(ErrorOf([&] { save(path, "new"); }), QString::fromUtf8(refusal.reason));

    const struct stat after = StatOf(path);
    // A replacement would bring a new inode even with equal mode, owner and size, so this is the
    // check that shows the file was not swapped.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(Entries(folder.path()), entries);
}

// The last argument names each run after its case, so a failure reads as AtomicFileRefuses with
// the suffix Folder or Pipe instead of a number.
INSTANTIATE_TEST_SUITE_P(
    Targets, AtomicFileRefuses,
    ::testing::Values(
        Refusal{"ReadOnlyFile",
                [](const QString& path) {
                    WriteBytes(path, "old");
                    ::chmod(QFile::encodeName(path).constData(), 0444);
                },
                "o arquivo está protegido contra gravação"},
        Refusal{"AnotherUsersFileThatAllowsWriting",
                [](const QString& path) {
                    // Mode 0666 lets everybody write, which leaves the owner as the one ground for
                    // refusing.
                    WriteBytes(path, "old");
                    ::chmod(QFile::encodeName(path).constData(), 0666);
                    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
                },
                "o arquivo pertence a outro usuário", true},
        Refusal{"Folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, "é uma pasta"},
        Refusal{"Pipe", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
                "não é um arquivo comum"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFileTest, FailuresAndUncommittedFilesLeaveNothingBehind)
{
    const QString path = Path(QStringLiteral("a.txt"));
    WriteBytes(path, "old");
    {
        // Lives for this block only, so the writes further down run without it.
        FullDisk full;
        EXPECT_EQ(ErrorOf([&] { save(path, QByteArray(4096, 'x')); }),
                  QStringLiteral("o arquivo passa do tamanho permitido"));
    }
    {
        // Goes out of scope written but uncommitted, so it is the destructor that has to drop the
        // temporary.
        AtomicFile dropped(path, 0600);
        dropped.Open();
        dropped.Write("never committed");
    }
    EXPECT_EQ(ErrorOf([&] { save(Path(QStringLiteral("missing/a.txt")), "x"); }), QStringLiteral("a pasta não existe"));
    // Checked once for all three attempts: the write that failed, the file that was dropped and
    // the folder that does not exist.
    EXPECT_EQ(ReadBytes(path), QByteArray("old"));
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("a.txt")});
}

// A commit flushes the file, and then its folder so that the new name survives a power loss too,
// for a new file and for one replaced alike.
TEST_F(AtomicFileTest, ACommitFlushesTheFileAndThenItsFolder)
{
    const QString path = Path(QStringLiteral("a.txt"));
    for (const char* content : {"new", "replaced"}) {
        // Reset for each round, as the counters are shared by the whole program and commits in
        // other tests raise them too.
        fileSyncs = folderSyncs = 0;
        save(path, content);
        EXPECT_GE(fileSyncs, 1) << content;
        EXPECT_GE(folderSyncs, 1) << content;
    }
}

// What a commit must check again, as it may have changed since Open, and a named temporary that a
// discard removes.
TEST_F(AtomicFileTest, TheTargetIsCheckedAgainAtTheCommitAndADiscardLeavesNoNamedTemporary)
{
    const QString path = Path(QStringLiteral("a.txt"));
    WriteBytes(path, "old");
    AtomicFile file(path, 0600);
    file.Open();
    file.Write("new");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0400), 0); // set read-only meanwhile
    // Open accepted this target, so the message must come from a check inside Commit. The system
    // would not object by itself: a rename asks for write access to the folder, not to the file it
    // replaces.
    EXPECT_EQ(ErrorOf([&] { file.Commit(); }), QStringLiteral("o arquivo está protegido contra gravação"));
    EXPECT_EQ(ReadBytes(path), QByteArray("old"));
    // Dropped here and not at the end of the test, so that the listings below hold nothing of this
    // file.
    file.Discard();

    AtomicFile named(Path(QStringLiteral("b.txt")), 0600, Existing::Replace, AtomicFile::Temporary::Named);
    named.Open();
    named.Write("never committed");
    EXPECT_EQ(Entries(folder.path()).size(), 2); // the named temporary beside the old file
    named.Discard();
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("a.txt")});
}

// Both temporaries, as the named one reaches the target by another call than the unnamed one.
TEST_F(AtomicFileTest, KeepingAnExistingFileFailsWithoutTouchingIt)
{
    const QString path = Path(QStringLiteral("key"));
    for (const AtomicFile::Temporary temporary : {AtomicFile::Temporary::Unnamed, AtomicFile::Temporary::Named}) {
        const bool named = temporary == AtomicFile::Temporary::Named;
        QFile::remove(path); // each round starts without the file
        AtomicFile file(path, 0600, Existing::Fail, temporary);
        // Open passes because the name is still free. The clash arises only after the write, so
        // Commit is the step that must notice it.
        file.Open();
        file.Write("mine");
        WriteBytes(path, "theirs"); // made by another process meanwhile
        // Caught by hand because the error number matters here: EEXIST tells a caller that
        // somebody else's file came first, which the message alone would not.
        try {
            file.Commit();
            ADD_FAILURE() << "the commit replaced a file it was to keep" << (named ? " (named)" : "");
        } catch (const FileError& error) {
            EXPECT_EQ(error.Code(), EEXIST) << named;
        }
        EXPECT_EQ(ReadBytes(path), QByteArray("theirs")) << named;
        file.Discard();
        EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("key")}) << named;
    }
}

} // namespace
