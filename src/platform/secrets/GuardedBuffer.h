#pragma once

#include <QStringView>
#include <cstddef>

namespace nuvexo {

// Bytes in memory of their own that libsodium guards: kept out of swap where the system allows,
// fenced by pages that may not be touched, wiped when the buffer goes. Each change of access is
// checked; one the system refuses throws Error, as the bytes would stay exposed or out of reach.
class GuardedBuffer {
public:
    enum class Access { None, ReadOnly, ReadWrite };

    // Room for size bytes, readable and writable. Throws Error when there is no guarded memory.
    explicit GuardedBuffer(std::size_t size);
    // The UTF-8 of text, written straight into the guarded memory: no other copy is made.
    static GuardedBuffer Utf8Of(QStringView text);
    ~GuardedBuffer();
    GuardedBuffer(GuardedBuffer&& other) noexcept;
    GuardedBuffer& operator=(GuardedBuffer&&) = delete;
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    void SetAccess(Access access);
    // Keeps the first size bytes (no more than it holds), the rest left unused until the buffer goes.
    void Shrink(std::size_t size) { size_ = size < size_ ? size : size_; }
    // Keeps the first characters of the UTF-8 it holds (a cut never splits one); it must be readable.
    void CutToCharacters(std::size_t characters);

    char* Data() { return bytes_; }
    const char* Data() const { return bytes_; }
    std::size_t Size() const { return size_; }

private:
    GuardedBuffer() = default;
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace nuvexo
