// The folders the program's files go through: made private (0700), and the user's own scratch folder.
#include "platform/files/PrivateFiles.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexo {

bool MakePrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    // Each missing component from the root down, so that parents are private too.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        // For /a/b the rounds make /a, then /a/b; the search starts at 1 to skip the root.
        const QByteArray part = slash < 0 ? path : path.left(slash);
        // EEXIST is also what a plain file gives, so the stat at the end decides.
        if (!part.isEmpty() && ::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString ScratchFolderFor(const QString& folder)
{
    const QString cache =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Nuvexo");
    struct stat own {};
    struct stat scratch {};
    // Links and renames work only within one file system, hence the comparison of device numbers.
    if (::stat(QFile::encodeName(folder).constData(), &own) == 0 && MakePrivateFolder(cache) &&
        ::stat(QFile::encodeName(cache).constData(), &scratch) == 0 && scratch.st_dev == own.st_dev)
        return cache;
    return folder;
}

void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures are ignored: the caller gets no word of an entry that was not flushed.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace nuvexo
