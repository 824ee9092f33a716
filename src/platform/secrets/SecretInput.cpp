// Reads a password line from standard input into guarded memory, wiped when it goes.
#include "platform/secrets/SecretInput.h"

#include "platform/secrets/GuardedSecret.h"

#include "platform/system/Error.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <cerrno>
#include <unistd.h>

namespace nuvexo {

GuardedBuffer ReadGuardedSecretLine(int fd)
{
    // Guarded memory: kept out of swap where the system allows, wiped when it goes. One byte more
    // than the longest line, for its line break.
    constexpr int kCapacity = kMaxSecretLineBytes + 1;
    constexpr int kBlock = 4096;
    GuardedBuffer line(kCapacity);
    char* buffer = line.Data();
    int length = 0;
    int lineEnd = -1;
    while (lineEnd < 0 && length < kCapacity) {
        const ssize_t n = ::read(fd, buffer + length, std::min(kBlock, kCapacity - length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (const void* found = std::memchr(buffer + length, '\n', static_cast<std::size_t>(n)))
            lineEnd = static_cast<int>(static_cast<const char*>(found) - buffer);
        length += static_cast<int>(n);
    }
    if (lineEnd < 0 && length == kCapacity)
        throw Error(QStringLiteral("senha longa demais (mais de %1 bytes)").arg(kMaxSecretLineBytes));
    if (lineEnd >= 0) {
        // What followed the line is left for the next reader where the descriptor can seek.
        ::lseek(fd, static_cast<off_t>(lineEnd + 1 - length), SEEK_CUR);
        length = lineEnd;
    }
    if (length > 0 && buffer[length - 1] == '\r')
        --length;
    line.Shrink(static_cast<std::size_t>(length));
    return line;
}

QString ReadSecretLine(int fd)
{
    const GuardedBuffer line = ReadGuardedSecretLine(fd);
    return QString::fromUtf8(line.Data(), static_cast<qsizetype>(line.Size()));
}

QString ReadSecretLine(QTextStream& in)
{
    const auto* file = qobject_cast<QFile*>(in.device());
    if (file && file->handle() == STDIN_FILENO)
        return ReadSecretLine(STDIN_FILENO);
    QString line = in.readLine();
    if (line.toUtf8().size() > kMaxSecretLineBytes) {
        line.fill(QChar(u'\0'));
        throw Error(QStringLiteral("senha longa demais (mais de %1 bytes)").arg(kMaxSecretLineBytes));
    }
    return line;
}

std::shared_ptr<const GuardedSecret> ReadGuardedSecretLine(QTextStream& in)
{
    const auto* file = qobject_cast<QFile*>(in.device());
    if (file && file->handle() == STDIN_FILENO)
        return std::make_shared<const GuardedSecret>(ReadGuardedSecretLine(STDIN_FILENO));
    QString line = ReadSecretLine(in);
    auto secret = std::make_shared<const GuardedSecret>(line);
    WipeSecret(line);
    return secret;
}

void WipeSecret(QString& secret)
{
    // Filling a shared string would detach it first and overwrite only the new copy, so this one
    // just lets go.
    if (!secret.isDetached()) {
        secret.clear();
        return;
    }
    secret.fill(QChar(u'\0'));
    secret.clear();
}

} // namespace nuvexo
