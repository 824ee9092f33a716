/*
 * Takes a secret line from a descriptor or a text stream, and wipes secrets held in a QString.
 */
#include "platform/secrets/SecretInput.h"

#include <QFile>

#include <cerrno>
#include <sodium.h>
#include <unistd.h>

namespace nuvexo {

QString ReadSecretLine(int fd)
{
    if (sodium_init() < 0)
        return {};
    // sodium_malloc: guarded, kept out of swap where the system allows, wiped by sodium_free.
    auto* buffer = static_cast<char*>(sodium_malloc(kMaxSecretLineBytes));
    if (!buffer)
        return {};
    int length = 0;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input and a read error end the line as a line break does: what came before is
        // returned.
        if (n <= 0 || c == '\n')
            break;
        // Bytes past the limit are still consumed, so the rest of a long line is not taken for the
        // next one.
        if (length < kMaxSecretLineBytes)
            buffer[length++] = c;
        sodium_memzero(&c, sizeof c);
    }
    if (length > 0 && buffer[length - 1] == '\r')
        --length;
    const QString line = QString::fromUtf8(buffer, length);
    sodium_memzero(buffer, kMaxSecretLineBytes);
    sodium_free(buffer);
    return line;
}

QString ReadSecretLine(QTextStream& in)
{
    const auto* file = qobject_cast<QFile*>(in.device());
    if (file && file->handle() == STDIN_FILENO)
        return ReadSecretLine(STDIN_FILENO);
    return in.readLine();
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
