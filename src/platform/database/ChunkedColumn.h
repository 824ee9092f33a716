#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace nuvexo {

// One column of a record set's values, grown as the rows come. Beyond its first chunk the values
// stand in further chunks of the same fixed size, so that a column of a million rows never moves
// its values to grow, and never holds an old and a new copy at once as a single vector does while
// it doubles; the first chunk alone grows as a vector does, which keeps a column of a few rows
// small.
template <typename T> class ChunkedColumn {
public:
    void Reserve(std::size_t count) { first_.reserve(std::min(count, kChunkSize)); }

    // Appends count values, the i-th of them value(i).
    template <typename Value> void Append(std::size_t count, Value&& value)
    {
        for (std::size_t done = 0; done < count;) {
            std::vector<T>& chunk = first_.size() < kChunkSize ? first_ : chunkWithRoom();
            const std::size_t start = chunk.size();
            const std::size_t n = std::min(count - done, kChunkSize - start);
            chunk.resize(start + n);
            T* out = chunk.data() + start;
            for (std::size_t i = 0; i < n; ++i)
                out[i] = value(done + i);
            done += n;
        }
    }

    const T& operator[](std::size_t row) const
    {
        return row < kChunkSize ? first_[row] : more_[(row >> kChunkBits) - 1][row & (kChunkSize - 1)];
    }
    T& operator[](std::size_t row)
    {
        return row < kChunkSize ? first_[row] : more_[(row >> kChunkBits) - 1][row & (kChunkSize - 1)];
    }

    std::size_t Size() const
    {
        return more_.empty() ? first_.size() : kChunkSize * (more_.size()) + more_.back().size();
    }

    // Appends one value.
    [[gnu::always_inline]] void Push(const T& value)
    {
        if (first_.size() < std::min(first_.capacity(), kChunkSize)) [[likely]]
            first_.push_back(value);
        else
            pushAtEnd(value);
    }

    // Removes the last count values; an emptied chunk is given back.
    void Drop(std::size_t count)
    {
        for (; count > 0; --count) {
            if (more_.empty()) {
                first_.pop_back();
                continue;
            }
            more_.back().pop_back();
            if (more_.back().empty())
                more_.pop_back();
        }
    }

    // Empties the column and keeps its first chunk's room, for a column refilled again and again;
    // the room a large block of rows left is given back.
    void Empty()
    {
        if (first_.capacity() > kKeptRoom)
            first_ = {};
        else
            first_.clear();
        more_.clear();
    }

private:
    void pushAtEnd(const T& value)
    {
        if (first_.capacity() == 0)
            first_.reserve(kFirstRoom);
        if (first_.size() < kChunkSize)
            first_.push_back(value);
        else
            chunkWithRoom().push_back(value);
    }

    std::vector<T>& chunkWithRoom()
    {
        if (more_.empty() || more_.back().size() == kChunkSize)
            more_.emplace_back().reserve(kChunkSize);
        return more_.back();
    }

    // 16384 values: 128 KiB of doubles, which the allocator hands back to the system once freed.
    static constexpr std::size_t kChunkBits = 14;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
    // The room a column pushed a value at a time begins with: a sale's statements give it a few rows.
    static constexpr std::size_t kFirstRoom = 8;
    // The most room an emptied column keeps: a sale's rows take far less.
    static constexpr std::size_t kKeptRoom = 4096;

    std::vector<T> first_;
    std::vector<std::vector<T>> more_;
};

} // namespace nuvexo
