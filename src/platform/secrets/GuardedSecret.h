#pragma once

#include "platform/secrets/GuardedBuffer.h"
#include "platform/secrets/SecretInput.h"

#include <QString>
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace nuvexo {

// A secret kept for later use, such as the password a long run needs to connect again: its UTF-8 in
// a GuardedBuffer that no code may read except inside a use, wiped when it goes. Several threads
// may use one at once, and a use that takes long (a logon that waits on the network) never makes
// another wait: the lock is held only while the memory's access changes.
class GuardedSecret {
public:
    explicit GuardedSecret(const QString& secret);
    // The bytes themselves, closed until a use.
    explicit GuardedSecret(GuardedBuffer&& bytes);
    GuardedSecret(const GuardedSecret&) = delete;
    GuardedSecret& operator=(const GuardedSecret&) = delete;

    // Hands the secret's UTF-8 bytes to use, readable only until the last use at the time returns;
    // use must not keep them or a copy.
    template <typename Use> void WithSecretBytes(Use&& use) const
    {
        const Reading reading(*this);
        use(std::string_view(bytes_.Data(), bytes_.Size()));
    }

    // The same as a text, wiped as soon as use returns.
    template <typename Use> void WithSecret(Use&& use) const
    {
        WithSecretBytes([&use](std::string_view bytes) {
            QString secret = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
            try {
                use(static_cast<const QString&>(secret));
            } catch (...) {
                WipeSecret(secret);
                throw;
            }
            WipeSecret(secret);
        });
    }

    // Where the guarded bytes lie, for a check of their protection.
    const void* Location() const { return bytes_.Data(); }
    // Whether address lies among the guarded bytes: where a client was handed them.
    bool Holds(const void* address) const
    {
        const auto* at = static_cast<const char*>(address);
        return at >= bytes_.Data() && at < bytes_.Data() + std::max<std::size_t>(bytes_.Size(), 1);
    }

private:
    // The memory readable while at least one use runs.
    class Reading {
    public:
        explicit Reading(const GuardedSecret& secret);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        const GuardedSecret& secret_;
    };

    mutable std::mutex mutex_;
    mutable int readers_ = 0;
    mutable GuardedBuffer bytes_;
};

} // namespace nuvexo
