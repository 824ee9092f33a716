// Protects the stored password for the current user with authenticated encryption under a key of the user's own.
#include "platform/secrets/DataProtection.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/PrivateFiles.h"
#include "platform/system/Error.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexo {

namespace {

// Turns a short text into a printable value and back under a key read from a file at each use.
// Protect lays nonce, ciphertext and tag in one buffer and writes it as base64 after this marker;
// UnprotectGuarded takes the same layout apart, and Unprotect copies its result into a string.
// Only Protect may create the key file: turning a value back never does, as a new key could not
// open an old value.
const QByteArray Marker("nvx1:");
constexpr qsizetype kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

unsigned char* bytesOf(QByteArray& array)
{
    return reinterpret_cast<unsigned char*>(array.data());
}
const unsigned char* bytesOf(const QByteArray& array)
{
    return reinterpret_cast<const unsigned char*>(array.constData());
}

// sodium_init gives 0 the first time and 1 when the library was already started, so only a
// negative result is a failure. The static keeps the first answer for the whole process.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The destructor wipes the bytes on every way out of a scope, exceptions included.
struct Key {
    unsigned char bytes[kKeyBytes];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// Wipes a buffer that held a secret when it goes out of scope.
class WipeOnExit {
public:
    // Keeps a reference, so it must be declared after the buffer it wipes: it is then destroyed
    // first, while the buffer still exists.
    explicit WipeOnExit(QByteArray& buffer) : buffer_(buffer) {}
    ~WipeOnExit()
    {
        // data() detaches a shared QByteArray, so the wipe reaches the original bytes only while
        // this buffer is their sole holder.
        if (!buffer_.isEmpty())
            sodium_memzero(buffer_.data(), size_t(buffer_.size()));
    }

private:
    QByteArray& buffer_;
};

// Missing is kept apart from Refused because only Missing lets a new key be made; a refused file
// stays as it is, since values may be sealed under it.
enum class KeyStatus { Loaded, Missing, Refused };

// Opens the file first and then checks the descriptor, so the checks and the read concern the same
// file even if the path changes meanwhile. The key is usable only on Loaded, and refusal is set
// only on Refused.
KeyStatus loadKey(const QString& path, Key& key, QString& refusal)
{
    // O_NOFOLLOW makes a link at the end of the path fail with ELOOP; O_NONBLOCK keeps a FIFO from
    // holding the open until a writer comes, so the file type check can refuse it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        return KeyStatus::Missing;
    // Stays empty while nothing speaks against the file. The first objection wins: mode 0640
    // leaves 040 under the mask 077 and is refused, while 0600 and 0400 leave 0.
    QString why;
    struct stat st {};
    if (fd < 0)
        why = errno == ELOOP ? QStringLiteral("é um link simbólico") : FileErrorReason(errno);
    else if (::fstat(fd, &st) != 0)
        why = FileErrorReason(errno);
    else if (S_ISDIR(st.st_mode))
        why = QStringLiteral("é uma pasta");
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("não é um arquivo comum");
    else if (st.st_uid != ::geteuid())
        why = QStringLiteral("pertence a outro usuário");
    else if ((st.st_mode & 077) != 0)
        // As ssh does with private keys: a key others can read protects nothing.
        why = QStringLiteral("permissões %1, mas só o dono pode ter acesso a ela (0600)")
                  .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    else if (st.st_size != kKeyBytes)
        why = QStringLiteral("tamanho %1, esperado %2").arg(st.st_size).arg(kKeyBytes);
    else {
        qsizetype done = 0;
        // One read may return less than asked, so it goes on from done and repeats after EINTR.
        // End of file or another error stops it, and the short count is then refused as a wrong
        // size.
        while (done < kKeyBytes) {
            const ssize_t n = ::read(fd, key.bytes + done, size_t(kKeyBytes - done));
            if (n > 0)
                done += n;
            else if (!(n < 0 && errno == EINTR))
                break;
        }
        if (done != kKeyBytes)
            why = QStringLiteral("tamanho %1, esperado %2").arg(done).arg(kKeyBytes);
    }
    if (fd >= 0)
        ::close(fd);
    if (why.isEmpty())
        return KeyStatus::Loaded;
    refusal = QStringLiteral("A chave %1 não pode ser usada: %2.").arg(path, why);
    return KeyStatus::Refused;
}

// Returns with key filled or throws; key holds either the file's bytes or the ones just committed
// to it.
void loadOrCreateKey(const QString& path, Key& key)
{
    QString refusal;
    KeyStatus status = loadKey(path, key, refusal);
    if (status == KeyStatus::Missing) {
        auto failure = [&path](int code) {
            return Error(QStringLiteral("A chave %1 não pode ser criada: %2.").arg(path, FileErrorReason(code)));
        };
        if (!MakePrivateFolder(QFileInfo(path).absolutePath()))
            throw failure(errno);
        randombytes_buf(key.bytes, sizeof key.bytes);
        // A second copy of the key, for the file's writer, so it needs a wipe of its own.
        QByteArray bytes(reinterpret_cast<const char*>(key.bytes), kKeyBytes);
        WipeOnExit wipe(bytes);
        try {
            // Never replaced: when another window made its key meanwhile, that one stays.
            AtomicFile file(path, 0600, AtomicFile::Existing::Fail);
            file.Open();
            file.Write(bytes);
            file.Commit();
            return;
        } catch (const FileError& error) {
            // EEXIST means a key appeared after the first load found none. The load below
            // overwrites the random bytes with that file's, so both processes seal under the same
            // key.
            if (error.Code() != EEXIST)
                throw failure(error.Code());
        }
        status = loadKey(path, key, refusal);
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

// Looks at the prefix alone: a value that passes may still fail to turn back.
bool DataProtection::IsProtected(const QString& value)
{
    return value.startsWith(QLatin1StringView(Marker));
}

// Each call draws a new nonce, so the same text gives a different value every time. A text of 5
// bytes makes 24 + 5 + 16 = 45 sealed bytes, 60 characters of base64 and 65 with the marker.
QString DataProtection::Protect(const QString& text) const
{
    if (!sodiumReady())
        throw Error(QStringLiteral("A biblioteca de criptografia não pôde ser iniciada."));
    Key key;
    loadOrCreateKey(keyPath_, key);
    QByteArray plain = text.toUtf8();
    WipeOnExit wipe(plain);
    QByteArray sealed(kNonceBytes + plain.size() + kTagBytes, Qt::Uninitialized);
    randombytes_buf(sealed.data(), kNonceBytes);
    unsigned long long sealedLength = 0;
    // The marker goes in as additional data: it is authenticated though not encrypted, and
    // decryption must be given the same bytes. The nonce is read from the front of the buffer that
    // the ciphertext is written into, just after it.
    crypto_aead_xchacha20poly1305_ietf_encrypt(bytesOf(sealed) + kNonceBytes, &sealedLength, bytesOf(plain),
                                               plain.size(), bytesOf(Marker), Marker.size(), nullptr, bytesOf(sealed),
                                               key.bytes);
    return QString::fromLatin1(Marker + sealed.toBase64());
}

// An empty result may also be a protected empty text; the two look the same to the caller.
QString DataProtection::Unprotect(const QString& value) const
{
    try {
        const GuardedBuffer plain = UnprotectGuarded(value);
        return QString::fromUtf8(plain.Data(), qsizetype(plain.Size()));
    } catch (const Error&) {
        return {}; // no guarded memory to turn it back into
    }
}

GuardedBuffer DataProtection::UnprotectGuarded(const QString& value) const
{
    if (!IsProtected(value) || !sodiumReady())
        return GuardedBuffer(0);
    // Characters outside Latin-1 become '?', which is not in the base64 alphabet, so the decoding
    // below refuses them.
    const QByteArray encoded = value.mid(Marker.size()).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Only the one spelling Protect writes: a changed padding bit or character is a changed value.
    if (!decoded || decoded.decoded.size() < kNonceBytes + kTagBytes || decoded.decoded.toBase64() != encoded)
        return GuardedBuffer(0);
    Key key;
    QString refusal;
    if (loadKey(keyPath_, key, refusal) != KeyStatus::Loaded)
        return GuardedBuffer(0);
    const QByteArray& sealed = decoded.decoded;
    // The length check above keeps this from going negative: 45 sealed bytes leave room for 5, and
    // exactly 40 are an empty text.
    GuardedBuffer plain(static_cast<std::size_t>(sealed.size() - kNonceBytes - kTagBytes));
    unsigned long long plainLength = 0;
    // A non-zero result means the tag did not match the key, nonce, marker and ciphertext
    // together.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.Data()), &plainLength,
                                                   nullptr, bytesOf(sealed) + kNonceBytes, sealed.size() - kNonceBytes,
                                                   bytesOf(Marker), Marker.size(), bytesOf(sealed), key.bytes) != 0)
        return GuardedBuffer(0);
    plain.Shrink(static_cast<std::size_t>(plainLength));
    return plain;
}

} // namespace nuvexo
