// Keeps a secret in memory that libsodium guards, readable only inside a use of it and wiped when it goes.
#include "platform/secrets/GuardedSecret.h"

#include <QtGlobal>
#include <utility>

namespace nuvexo {

GuardedSecret::GuardedSecret(const QString& secret) : GuardedSecret(GuardedBuffer::Utf8Of(secret)) {}

GuardedSecret::GuardedSecret(GuardedBuffer&& bytes) : bytes_(std::move(bytes))
{
    bytes_.SetAccess(GuardedBuffer::Access::None);
}

GuardedSecret::Reading::Reading(const GuardedSecret& secret) : secret_(secret)
{
    const std::lock_guard lock(secret_.mutex_);
    if (secret_.readers_ == 0)
        secret_.bytes_.SetAccess(GuardedBuffer::Access::ReadOnly);
    ++secret_.readers_;
}

GuardedSecret::Reading::~Reading()
{
    const std::lock_guard lock(secret_.mutex_);
    if (--secret_.readers_ > 0)
        return;
    try {
        secret_.bytes_.SetAccess(GuardedBuffer::Access::None);
    } catch (...) {
        // The secret would stay readable for the rest of the run: better no run.
        qFatal("A memória protegida da senha não pôde voltar a ser fechada: a execução para.");
    }
}

} // namespace nuvexo
