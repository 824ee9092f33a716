#pragma once

#include "platform/workbook/CellStore.h"

#include <QtGlobal>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuvexo {

// A run of rows of a LiteralRows source as the file writer takes them: every cell's text UTF-8
// and NUL-terminated, one after another in one buffer, row by row.
struct LiteralRowBlock {
    int firstRow = 0; // of the source, from 0
    int rows = 0;
    std::string texts;
    std::vector<quint32> starts;  // rows × columns places in texts
    std::vector<quint32> lengths; // bytes, without the NUL

    const char* Utf8(std::size_t cell) const { return texts.data() + starts[cell]; }
};

// Turns the rows of a source into blocks on worker threads while the calling thread takes them, in
// order: the texts of a record set's numbers are made while the writer writes the cells before them.
// At most a few blocks are held at once, whatever the rows. A source's failure is thrown again by
// Next; the workers stop when this object goes.
class LiteralRowBlocks {
public:
    static constexpr int kRowsPerBlock = 512;

    LiteralRowBlocks(const LiteralRows& source, int workers);
    ~LiteralRowBlocks();
    LiteralRowBlocks(const LiteralRowBlocks&) = delete;
    LiteralRowBlocks& operator=(const LiteralRowBlocks&) = delete;

    // The next block, valid until the next call; null after the last.
    const LiteralRowBlock* Next();

private:
    struct Slot {
        LiteralRowBlock block;
        int index = -1; // the block it holds when ready
        bool ready = false;
    };
    void work();
    void fill(LiteralRowBlock& block, int index, LiteralRows::Reader& reader) const;

    const LiteralRows& source_;
    const int columns_;
    const int blocks_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable readyChanged_;
    std::condition_variable slotFreed_;
    int nextToFill_ = 0;
    int taken_ = 0;    // blocks handed out by Next
    int released_ = 0; // of those, the ones the caller is done with
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::unique_ptr<LiteralRows::Reader> ownReader_; // for the blocks made where they are taken
    std::vector<std::thread> workers_;
};

} // namespace nuvexo
