#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace nuvexo {

// One column of a record set's values, grown a row at a time. The values stand in chunks of a
// fixed size, so that a column of a million rows never moves its values to grow, and never holds
// the old and the new copy at once, as a single vector does while it doubles; the first chunk
// alone grows as a vector does, which keeps a column of a few rows small.
template <typename T> class ChunkedColumn {
public:
    void Reserve(std::size_t count)
    {
        if (chunks_.empty())
            chunks_.emplace_back().reserve(count < kChunkSize ? count : kChunkSize);
    }

    void PushBack(const T& value)
    {
        if (chunks_.empty())
            chunks_.emplace_back();
        else if (chunks_.back().size() == kChunkSize)
            chunks_.emplace_back().reserve(kChunkSize);
        std::vector<T>& last = chunks_.back();
        if (last.size() == last.capacity()) // only the first chunk: the others are made full size
            last.reserve(std::min(kChunkSize, std::max<std::size_t>(8, last.size() * 2)));
        last.push_back(value);
    }

    const T& operator[](std::size_t row) const { return chunks_[row >> kChunkBits][row & (kChunkSize - 1)]; }

    void Clear() { chunks_ = {}; }

private:
    // 16384 values: 128 KiB of doubles, which the allocator hands back to the system once freed.
    static constexpr std::size_t kChunkBits = 14;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;

    std::vector<std::vector<T>> chunks_;
};

} // namespace nuvexo
