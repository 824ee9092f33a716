// Turns a source's rows into blocks of cell texts on worker threads while the writer takes them in order.
#include "platform/workbook/LiteralRowBlocks.h"

#include <QStringEncoder>

namespace nuvexo {

namespace {

// Enough blocks under way for every worker to have one ready while the writer takes another.
int slotsFor(int workers)
{
    // Two workers give 6 slots, so at most 6 blocks, or 3072 rows of texts, are held at once.
    return 2 * workers + 2;
}

} // namespace

// The block count rounds up: 1025 rows make (1025 + 511) / 512 = 3 blocks, and an empty source
// makes 0, so Next returns null at once.
LiteralRowBlocks::LiteralRowBlocks(const LiteralRows& source, int workers)
    : source_(source), columns_(source.ColumnCount()), blocks_((source.RowCount() + kRowsPerBlock - 1) / kRowsPerBlock)
{
    // A single block is made where it is taken: no thread is worth starting for it.
    const int threads = blocks_ > 1 ? std::min(workers, blocks_) : 0;
    // The slots get their final size before the first thread starts, because the workers index
    // into them and read their number without the lock.
    slots_.resize(static_cast<std::size_t>(threads > 0 ? slotsFor(threads) : 1));
    workers_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

LiteralRowBlocks::~LiteralRowBlocks()
{
    {
        // Setting the flag under the mutex keeps a worker from missing it between testing its wait
        // condition and falling asleep. A worker busy in fill finishes that block and stops at its
        // next check, so the joins below can take that long.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    slotFreed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void LiteralRowBlocks::fill(LiteralRowBlock& block, int index, LiteralRows::Reader& reader) const
{
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    block.firstRow = index * kRowsPerBlock;
    // The last block may be short: with 1025 rows, block 2 starts at row 1024 and holds 1 row.
    block.rows = std::min(kRowsPerBlock, source_.RowCount() - block.firstRow);
    block.texts.clear();
    block.starts.clear();
    block.lengths.clear();
    for (int r = block.firstRow; r < block.firstRow + block.rows; ++r) {
        for (int c = 0; c < columns_; ++c) {
            const QString text = reader.Text(r, c);
            // Places are kept as offsets, since a later resize may move the buffer.
            const std::size_t start = block.texts.size();
            // The buffer grows to the encoder's upper bound plus the NUL and is trimmed to the
            // real end afterwards. "ab" placed at 10 ends at 12, gets length 2, and the next text
            // starts at 13.
            block.texts.resize(start + static_cast<std::size_t>(utf8.requiredSpace(text.size())) + 1);
            char* const end = utf8.appendToBuffer(block.texts.data() + start, text);
            *end = '\0';
            block.texts.resize(static_cast<std::size_t>(end - block.texts.data()) + 1);
            block.starts.push_back(static_cast<quint32>(start));
            block.lengths.push_back(static_cast<quint32>(end - block.texts.data() - start));
        }
    }
}

void LiteralRowBlocks::work()
{
    std::unique_ptr<LiteralRows::Reader> reader;
    for (;;) {
        int index = 0;
        {
            std::unique_lock lock(mutex_);
            const int slotCount = static_cast<int>(slots_.size());
            // A block's slot is free once the writer is done with the block that held it before.
            slotFreed_.wait(lock,
                            [&] { return stopping_ || nextToFill_ >= blocks_ || nextToFill_ < released_ + slotCount; });
            if (stopping_ || nextToFill_ >= blocks_)
                return;
            // The index is claimed under the lock, so no two workers fill the same block. With 6
            // slots, block 6 shares slot 0 with block 0 and waits until released_ reaches 1.
            index = nextToFill_++;
        }
        Slot& slot = slots_[static_cast<std::size_t>(index) % slots_.size()];
        try {
            // The reader is made inside the try, so a failure to make it reaches Next as a failed
            // fill does.
            if (!reader)
                reader = source_.NewReader();
            fill(slot.block, index, *reader);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
            stopping_ = true;
            readyChanged_.notify_all();
            slotFreed_.notify_all();
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            slot.index = index;
            slot.ready = true;
        }
        readyChanged_.notify_all();
    }
}

const LiteralRowBlock* LiteralRowBlocks::Next()
{
    if (workers_.empty()) {
        if (taken_ == blocks_)
            return nullptr;
        if (!ownReader_)
            ownReader_ = source_.NewReader();
        fill(slots_[0].block, taken_++, *ownReader_);
        return &slots_[0].block;
    }
    std::unique_lock lock(mutex_);
    // Calling again is how the caller gives back the previous block; its slot may be refilled from
    // here on.
    released_ = taken_;
    slotFreed_.notify_all();
    if (taken_ == blocks_)
        return nullptr;
    Slot& slot = slots_[static_cast<std::size_t>(taken_) % slots_.size()];
    // Workers may finish out of order, so the wait is for the very block that is due. A failure
    // also ends it, even when that block is ready.
    readyChanged_.wait(lock, [&] { return failure_ || (slot.ready && slot.index == taken_); });
    if (failure_)
        std::rethrow_exception(failure_);
    slot.ready = false;
    ++taken_;
    return &slot.block;
}

} // namespace nuvexo
