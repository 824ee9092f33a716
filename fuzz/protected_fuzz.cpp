// The protected-password decoder: no stored value, however damaged, crashes it or comes back
// as the stored text itself; whatever is sealed comes back whole, and one changed character
// spoils it.
#include "platform/secrets/DataProtection.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    static const nuvexo::DataProtection protection(folder.path() + QStringLiteral("/settings.key"));

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString stored = QString::fromUtf8(bytes);

    // The fuzzer may hand back a value it saw sealed, so a non-empty answer is allowed; the
    // stored text itself never is.
    const QString read = protection.Unprotect(stored);
    if (!read.isEmpty() && read == stored)
        std::abort();

    // Anything sealed comes back whole, and any changed character spoils it.
    const QString sealed = protection.Protect(stored);
    if (protection.Unprotect(sealed) != stored)
        std::abort();
    if (size > 0) {
        QString damaged = sealed;
        const qsizetype at = 5 + static_cast<qsizetype>(data[0]) % (damaged.size() - 5);
        damaged[at] = damaged[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        if (!protection.Unprotect(damaged).isEmpty())
            std::abort();
    }
    return 0;
}
