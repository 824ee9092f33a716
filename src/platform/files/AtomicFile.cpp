// Writes a file whole or not at all, through a temporary file that takes the target's place only when complete.
#include "platform/files/AtomicFile.h"

#include "platform/files/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexo {

namespace {

[[noreturn]] void failWith(int code)
{
    throw FileError(code, FileErrorReason(code));
}

// The path with every symbolic link of its last component followed, as open(2) follows them.
QString followLinks(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    // The limit ends a cycle such as a -> b -> a, which fails with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray name = QFile::encodeName(current);
        struct stat st {};
        // A missing file ends the walk too, so a new file or the absent target of a link can be
        // created. Other lstat errors surface when checkTarget looks at the same path.
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(name.constData(), link.data(), link.size());
        // readlink cuts a long link silently, so a completely filled buffer counts as too long.
        if (n < 0 || n >= link.size())
            failWith(n < 0 ? errno : ENAMETOOLONG);
        link.truncate(n);
        // Joined, not cleaned: ".." after a linked folder is the kernel's to resolve.
        const QString to = QFile::decodeName(link);
        // A relative link starts at the folder that holds it: /a/b -> c gives /a/c.
        current = to.startsWith(u'/') ? to : QFileInfo(current).absolutePath() + u'/' + to;
    }
    failWith(ELOOP);
}

QByteArray randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(8, '\0');
    // sizeof counts the terminating zero, so bounded gets 62 and yields indexes 0 to 61.
    for (char& c : suffix)
        c = letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
    return suffix;
}

} // namespace

mode_t UsualFileMode()
{
    // The umask can only be read by setting it: set it back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A umask of 022 gives 0644.
    return 0666 & ~mask;
}

AtomicFile::AtomicFile(const QString& path, mode_t mode, Existing existing, Temporary temporary)
    : target_(QFileInfo(path).absoluteFilePath()), mode_(mode & 0777), existing_(existing), temporary_(temporary)
{}

AtomicFile::~AtomicFile()
{
    Discard();
}

void AtomicFile::checkTarget()
{
    const QByteArray name = QFile::encodeName(target_);
    struct stat st {};
    targetExisted_ = ::lstat(name.constData(), &st) == 0;
    if (!targetExisted_) {
        if (errno != ENOENT)
            failWith(errno);
        return;
    }
    if (S_ISDIR(st.st_mode))
        failWith(EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileError(EINVAL, QStringLiteral("não é um arquivo comum"));
    // A rename would put a file of ours, with our owner, in the place of another user's file.
    if (st.st_uid != ::geteuid())
        throw FileError(EPERM, QStringLiteral("o arquivo pertence a outro usuário"));
    // The superuser is refused too: a file set read-only is not to be replaced behind its back.
    if ((st.st_mode & S_IWUSR) == 0 || ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        throw FileError(EACCES, QStringLiteral("o arquivo está protegido contra gravação"));
    // Only the permission bits carry over: set-user-id, set-group-id and sticky bits on a
    // replaced file would be granted to content that never had them.
    existingMode_ = st.st_mode & 0777;
}

void AtomicFile::Open()
{
    // A second call keeps the open temporary file and what was written to it.
    if (fd_ >= 0)
        return;
    target_ = followLinks(target_);
    checkTarget();
    // Fails before any content is written. The link made in Commit repeats the test, for a file
    // that appears in between.
    if (targetExisted_ && existing_ == Existing::Fail)
        failWith(EEXIST);
    const QFileInfo info(target_);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    if (temporary_ == Temporary::Unnamed) {
        // Only the owner has access until Commit sets the final mode.
        fd_ = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            return;
        // These errors can mean that the kernel or file system lacks O_TMPFILE, so a named file is
        // tried. Others, such as a refused permission, are reported as they are.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            failWith(errno);
    }
    namedTemporary_ = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
    // mkostemp writes the chosen letters over the XXXXXX, so namedTemporary_ then holds the real
    // name.
    fd_ = ::mkostemp(namedTemporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int code = errno;
        // Without a file of ours, the name must go, or Discard would unlink it.
        namedTemporary_.clear();
        failWith(code);
    }
}

QString AtomicFile::TemporaryPath() const
{
    if (!namedTemporary_.isEmpty())
        return QFile::decodeName(namedTemporary_);
    // This name works only while fd_ is open.
    return QStringLiteral("/proc/self/fd/%1").arg(fd_);
}

void AtomicFile::Write(const QByteArray& bytes)
{
    // One write may take only part of the bytes, so the loop goes on from done; an interrupted
    // call is repeated.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0)
            failWith(ENOSPC);
        else if (errno != EINTR)
            failWith(errno);
    }
}

bool AtomicFile::linkInto(const QByteArray& name)
{
    const QByteArray self = QFile::encodeName(TemporaryPath());
    // AT_SYMLINK_FOLLOW links the file behind the /proc entry instead of the entry itself. On
    // failure the callers read errno, where EEXIST means that the name is taken.
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // Without /proc: the direct form, which needs a privilege.
    return ::linkat(fd_, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0;
}

void AtomicFile::Commit()
{
    // Reached without Open, or after an earlier Commit or Discard.
    if (fd_ < 0)
        failWith(EBADF);
    if (existing_ != Existing::Fail)
        checkTarget(); // it may have changed while the content was written
    const bool keepMode = existing_ == Existing::ReplaceKeepingMode && targetExisted_;
    // The content is flushed before the file gets its name, so that a crash cannot leave the
    // target's name on unwritten data.
    if (::fchmod(fd_, keepMode ? existingMode_ : mode_) != 0 || ::fsync(fd_) != 0)
        failWith(errno);
    const QByteArray target = QFile::encodeName(target_);
    const QFileInfo info(target_);

    if (!namedTemporary_.isEmpty()) {
        // link fails when the target exists, while rename replaces it.
        const int placed = existing_ == Existing::Fail ? ::link(namedTemporary_.constData(), target.constData())
                                                       : ::rename(namedTemporary_.constData(), target.constData());
        const int code = errno;
        if (placed != 0)
            failWith(code);
        // link leaves the file with two names; rename has already moved the only one.
        if (existing_ == Existing::Fail)
            ::unlink(namedTemporary_.constData());
        namedTemporary_.clear();
    } else {
        bool placed = false;
        if (!targetExisted_ || existing_ == Existing::Fail) {
            placed = linkInto(target);
            // When replacing is allowed, EEXIST means that the target appeared after the check,
            // and replaceTarget takes over.
            if (!placed && (errno != EEXIST || existing_ == Existing::Fail))
                failWith(errno);
        }
        if (!placed)
            replaceTarget();
    }
    ::close(fd_);
    fd_ = -1;
    SyncFolder(info.absolutePath());
}

void AtomicFile::replaceTarget()
{
    // An existing file is replaced in one rename, from a name that lives only for that step:
    // in the scratch folder where it can be, so that the target's folder never shows it; beside
    // the target where the scratch folder is on another mount.
    const QFileInfo info(target_);
    const QByteArray target = QFile::encodeName(target_);
    const QString scratch = ScratchFolderFor(info.absolutePath());
    QStringList stems{info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.'};
    if (scratch != info.absolutePath())
        stems.prepend(scratch + u'/' + QLatin1StringView(kStagedFilePrefix));
    // The last stem either returns or throws, so the loop never runs out.
    for (const QString& stem : stems) {
        QByteArray temporary;
        int code = EEXIST;
        // A taken name gets a new suffix, up to 100 times; any other error ends the attempts.
        for (int attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
            temporary = QFile::encodeName(stem) + randomSuffix();
            code = linkInto(temporary) ? 0 : errno;
        }
        if (code == 0) {
            if (::rename(temporary.constData(), target.constData()) == 0)
                return;
            code = errno;
            ::unlink(temporary.constData());
        }
        // EXDEV can occur even on the same device, when the two folders are reached through
        // different mounts. Only then is the name beside the target tried.
        if (code != EXDEV || stem == stems.back())
            failWith(code);
    }
}

void AtomicFile::Discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // An unnamed file vanishes with its descriptor, but a named one must be removed. After a
    // successful Commit both members are reset, so nothing happens here.
    if (!namedTemporary_.isEmpty())
        ::unlink(namedTemporary_.constData());
    namedTemporary_.clear();
}

} // namespace nuvexo
