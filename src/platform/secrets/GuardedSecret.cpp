// Keeps a secret in memory that libsodium guards, readable only inside a use of it and wiped when it goes.
#include "platform/secrets/GuardedSecret.h"

#include "platform/system/Error.h"

#include <QByteArray>
#include <cstring>
#include <sodium.h>

namespace nuvexo {

GuardedSecret::GuardedSecret(const QString& secret)
{
    if (sodium_init() < 0)
        throw Error(QStringLiteral("A biblioteca de proteção de senhas não pôde ser iniciada."));
    QByteArray utf8 = secret.toUtf8();
    size_ = static_cast<std::size_t>(utf8.size());
    bytes_ = static_cast<char*>(sodium_malloc(size_ > 0 ? size_ : 1));
    if (!bytes_) {
        sodium_memzero(utf8.data(), size_);
        throw Error(QStringLiteral("Não há memória protegida para guardar a senha."));
    }
    std::memcpy(bytes_, utf8.constData(), size_);
    sodium_memzero(utf8.data(), size_);
    sodium_mprotect_noaccess(bytes_);
}

GuardedSecret::~GuardedSecret()
{
    sodium_free(bytes_); // wipes it first
}

QString GuardedSecret::reveal() const
{
    sodium_mprotect_readonly(bytes_);
    QString secret = QString::fromUtf8(bytes_, static_cast<qsizetype>(size_));
    sodium_mprotect_noaccess(bytes_);
    return secret;
}

} // namespace nuvexo
