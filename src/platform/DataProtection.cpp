/*
 * Encrypts texts into printable strings and back with XChaCha20-Poly1305, under a key kept in a
 * file. Protect goes through LoadOrCreateKey, which makes the key file on first use; Unprotect
 * goes straight to LoadKey, so a missing key gives an empty result and not a fresh key. Their
 * failures differ too: Protect throws Error, while Unprotect returns an empty string. The key is
 * read from disk on each call and wiped when its holder leaves scope.
 */
#include "platform/DataProtection.h"

#include "platform/Error.h"
#include "platform/PrivateFiles.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexo {

namespace {

// Both the visible prefix and the associated data of the encryption, so changing it makes every
// stored value unreadable.
const QByteArray Marker("nvx1:");
constexpr qsizetype KeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr qsizetype NonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype TagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

unsigned char* Bytes(QByteArray& array) { return reinterpret_cast<unsigned char*>(array.data()); }
const unsigned char* Bytes(const QByteArray& array)
{
    return reinterpret_cast<const unsigned char*>(array.constData());
}

bool SodiumReady()
{
    // sodium_init returns 1 when the library was already initialised, hence >= 0; the static runs
    // it once, even with several threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

struct Key {
    unsigned char bytes[KeyBytes];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// Wipes a buffer that held a secret when it goes out of scope.
class WipeOnExit {
public:
    // Keeps a reference, so declare it after its buffer. The buffer must not share its data then:
    // data() would detach and the wipe would hit a copy.
    explicit WipeOnExit(QByteArray& buffer) : buffer_(buffer) {}
    ~WipeOnExit()
    {
        if (!buffer_.isEmpty())
            sodium_memzero(buffer_.data(), size_t(buffer_.size()));
    }

private:
    QByteArray& buffer_;
};

enum class KeyStatus { Loaded, Missing, Refused };

KeyStatus LoadKey(const QString& path, Key& key, QString& refusal)
{
    // O_NOFOLLOW makes a symbolic link at the path a refusal, and O_NONBLOCK keeps the open from
    // hanging on a FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        return KeyStatus::Missing;
    refusal = QStringLiteral("Unable to read the key %1").arg(path);
    if (fd < 0)
        return KeyStatus::Refused;
    struct stat st {};
    bool loaded = false;
    // The checks use the open descriptor, so they describe the very file that is read below. This
    // empty branch leaves the general refusal text in place.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    } else if (st.st_uid != ::geteuid()) {
        refusal = QStringLiteral("The key %1 belongs to another user").arg(path);
    } else if ((st.st_mode & 077) != 0) {
        // As ssh does with private keys: a key others can read protects nothing.
        refusal = QStringLiteral("Permissions %1 for '%2' are too open: the key must be readable by its owner only")
                      .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                      .arg(path);
    } else if (st.st_size == KeyBytes) {
        qsizetype done = 0;
        // A read may deliver fewer bytes than asked or be interrupted by a signal; end of file or
        // another error leaves done short and the key refused.
        while (done < KeyBytes) {
            const ssize_t n = ::read(fd, key.bytes + done, size_t(KeyBytes - done));
            if (n > 0)
                done += n;
            else if (!(n < 0 && errno == EINTR))
                break;
        }
        loaded = done == KeyBytes;
    }
    ::close(fd);
    return loaded ? KeyStatus::Loaded : KeyStatus::Refused;
}

void LoadOrCreateKey(const QString& path, Key& key)
{
    QString refusal;
    KeyStatus status = LoadKey(path, key, refusal);
    if (status == KeyStatus::Missing) {
        const Error failure(QStringLiteral("Unable to write to %1").arg(path));
        const QString folder = QFileInfo(path).absolutePath();
        if (!MakePrivateFolder(folder))
            throw failure;
        randombytes_buf(key.bytes, sizeof key.bytes);
        QByteArray bytes(reinterpret_cast<const char*>(key.bytes), KeyBytes);
        WipeOnExit wipe(bytes);
        const QString temporary = WriteTemporaryBeside(path, bytes);
        if (temporary.isEmpty())
            throw failure;
        // A link, not a rename: when another window made its key meanwhile, that one stays.
        const int linked = ::link(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData());
        // Saved at once, because the unlink below may overwrite errno.
        const int linkError = errno;
        ::unlink(QFile::encodeName(temporary).constData());
        if (linked == 0) {
            SyncFolder(folder);
            return;
        }
        if (linkError != EEXIST)
            throw failure;
        // Replaces the key generated above with the one already in place; encrypting with the
        // discarded key would give a value nobody could open.
        status = LoadKey(path, key, refusal);
    }
    if (status != KeyStatus::Loaded)
        throw Error(refusal);
}

} // namespace

QString DataProtection::DefaultKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Nuvexo/settings.key");
}

DataProtection::DataProtection(QString keyPath) : keyPath_(std::move(keyPath)) {}

bool DataProtection::IsProtected(const QString& value) { return value.startsWith(QLatin1StringView(Marker)); }

QString DataProtection::Protect(const QString& text) const
{
    if (!SodiumReady())
        throw Error(QStringLiteral("The cryptography library could not be initialised"));
    Key key;
    LoadOrCreateKey(keyPath_, key);
    QByteArray plain = text.toUtf8();
    WipeOnExit wipe(plain);
    // Layout: nonce, ciphertext, tag. For "abc" that is 24 + 3 + 16 = 43 bytes, 60 characters in
    // Base64 and 65 with the marker.
    QByteArray sealed(NonceBytes + plain.size() + TagBytes, Qt::Uninitialized);
    // A nonce must not repeat under one key; a random one per call also makes equal texts give
    // different values.
    randombytes_buf(sealed.data(), NonceBytes);
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(Bytes(sealed) + NonceBytes, &sealedLength, Bytes(plain),
                                               plain.size(), Bytes(Marker), Marker.size(), nullptr, Bytes(sealed),
                                               key.bytes);
    return QString::fromLatin1(Marker + sealed.toBase64());
}

QString DataProtection::Unprotect(const QString& value) const
{
    if (!IsProtected(value) || !SodiumReady())
        return {};
    const QByteArray encoded = value.mid(Marker.size()).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Only the one spelling Protect writes: a changed padding bit or character is a changed value.
    if (!decoded || decoded.decoded.size() < NonceBytes + TagBytes || decoded.decoded.toBase64() != encoded)
        return {};
    Key key;
    QString refusal;
    if (LoadKey(keyPath_, key, refusal) != KeyStatus::Loaded)
        return {};
    const QByteArray& sealed = decoded.decoded;
    // Never negative, thanks to the size check above; 0 for a protected empty text.
    QByteArray plain(sealed.size() - NonceBytes - TagBytes, Qt::Uninitialized);
    WipeOnExit wipe(plain);
    unsigned long long plainLength = 0;
    // Fails when the key, the marker, the nonce or any sealed byte differs from those used to
    // encrypt.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(Bytes(plain), &plainLength, nullptr, Bytes(sealed) + NonceBytes,
                                                   sealed.size() - NonceBytes, Bytes(Marker), Marker.size(),
                                                   Bytes(sealed), key.bytes) != 0)
        return {};
    return QString::fromUtf8(plain.constData(), qsizetype(plainLength));
}

} // namespace nuvexo
