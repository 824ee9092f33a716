#pragma once

#include "platform/secrets/SecretInput.h"

#include <QString>
#include <cstddef>
#include <mutex>

namespace nuvexo {

// A secret kept for later use, such as the password a long run needs to connect again: in memory
// of its own that libsodium guards (out of swap where the system allows, fenced by pages that may
// not be touched) and that no code may read except inside WithSecret, wiped when it goes. Several
// threads may use one at once.
class GuardedSecret {
public:
    explicit GuardedSecret(const QString& secret);
    ~GuardedSecret();
    GuardedSecret(const GuardedSecret&) = delete;
    GuardedSecret& operator=(const GuardedSecret&) = delete;

    // Hands the secret to use, a text that is wiped as soon as use returns; use must not keep a copy.
    template <typename Use> void WithSecret(Use&& use) const
    {
        const std::lock_guard lock(mutex_);
        QString secret = reveal();
        try {
            use(static_cast<const QString&>(secret));
        } catch (...) {
            WipeSecret(secret);
            throw;
        }
        WipeSecret(secret);
    }

private:
    QString reveal() const; // with the memory readable only meanwhile

    mutable std::mutex mutex_;
    char* bytes_ = nullptr; // UTF-8, no access outside reveal
    std::size_t size_ = 0;
};

} // namespace nuvexo
