#pragma once

#include "platform/secrets/GuardedBuffer.h"

#include <QString>

namespace nuvexo {

// Protects short secrets (the stored password) for the current user: authenticated
// encryption (XChaCha20-Poly1305, libsodium) under a random 32-byte key kept in a file of the
// user's data folder, mode 0600, made on first need. A protected value is the marker "nvx1:"
// followed by the base64 of a random nonce and the sealed text.
class DataProtection {
public:
    // <data folder>/Nuvexo/settings.key (Qt's data location, so XDG_DATA_HOME moves it).
    static QString DefaultKeyPath();

    explicit DataProtection(QString keyPath = DefaultKeyPath());

    static bool IsProtected(const QString& value);

    // Throws Error, saying why, when the key cannot be made or is not safe to use (readable by others,
    // another user's, damaged).
    QString Protect(const QString& text) const;

    // Empty text for every value that cannot be turned back (not protected, another key,
    // tampered, damaged, no usable key): never the stored value itself.
    QString Unprotect(const QString& value) const;
    // The same, turned back straight into guarded memory (left readable and writable): no other
    // copy of the text is made. Empty for every value that cannot be turned back; throws Error only
    // when there is no guarded memory to hold it.
    GuardedBuffer UnprotectGuarded(const QString& value) const;

    const QString& KeyPath() const { return keyPath_; }

private:
    QString keyPath_;
};

} // namespace nuvexo
