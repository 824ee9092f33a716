// Bytes of a secret in memory that libsodium guards, each change of access checked.
#include "platform/secrets/GuardedBuffer.h"

#include "platform/system/Error.h"

#include <QStringEncoder>
#include <sodium.h>
#include <utility>

namespace nuvexo {

// Owns one sodium_malloc block and, apart from it, the count of bytes in use: cutting lowers only
// the count, and the destructor frees the whole block. A size of 0 still gets one byte, so a
// constructed buffer has a valid address until it is moved from.
GuardedBuffer::GuardedBuffer(std::size_t size)
{
    if (sodium_init() < 0)
        throw Error(QStringLiteral("A biblioteca de proteção de senhas não pôde ser iniciada."));
    bytes_ = static_cast<char*>(sodium_malloc(size > 0 ? size : 1));
    if (!bytes_)
        throw Error(QStringLiteral("Não há memória protegida para guardar a senha."));
    size_ = size;
}

GuardedBuffer GuardedBuffer::Utf8Of(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    // requiredSpace is an upper bound; the true length comes from where the encoder stopped, such
    // as 5 bytes for "ção".
    GuardedBuffer buffer(static_cast<std::size_t>(encoder.requiredSpace(text.size())));
    const char* end = encoder.appendToBuffer(buffer.bytes_, text);
    buffer.size_ = static_cast<std::size_t>(end - buffer.bytes_);
    return buffer;
}

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0))
{}

GuardedBuffer::~GuardedBuffer()
{
    sodium_free(bytes_); // makes it writable, wipes it and frees it; nothing for none
}

void GuardedBuffer::CutToCharacters(std::size_t characters)
{
    std::size_t at = 0;
    // Each round takes a lead byte and the continuation bytes (10xxxxxx) after it: "ação" cut to 2
    // characters ends at byte 3.
    for (std::size_t count = 0; at < size_ && count < characters; ++count)
        do
            ++at;
        while (at < size_ && (static_cast<unsigned char>(bytes_[at]) & 0xC0) == 0x80);
    size_ = at;
}

void GuardedBuffer::SetAccess(Access access)
{
    const int result = access == Access::None       ? sodium_mprotect_noaccess(bytes_)
                       : access == Access::ReadOnly ? sodium_mprotect_readonly(bytes_)
                                                    : sodium_mprotect_readwrite(bytes_);
    if (result != 0)
        throw Error(QStringLiteral("A memória protegida da senha não pôde mudar de acesso: a execução para."));
}

} // namespace nuvexo
