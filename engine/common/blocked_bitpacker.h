// A growing list of u64 kept compressed in memory: every 128 values become one bit-packed
// block of their differences from the block's minimum. Fast-field writers hold a column in it
// while a segment is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/common/index_iterator.h"

namespace quarrix {

class BlockedBitpacker {
  public:
    static constexpr size_t BLOCK_SIZE = 128;

    BlockedBitpacker();

    // Flushes a block once 128 values wait.
    void add(uint64_t value);
    // Packs the waiting values, if any, into a block of their own. After a flush of fewer than
    // 128 values the list is complete: adding to it stops the thread.
    void flush();
    // Value `index`; an index at or beyond num_values() stops the thread.
    uint64_t get(size_t index) const;
    size_t num_values() const { return num_values_; }
    size_t mem_usage() const;

    using Iterator = IndexIterator<BlockedBitpacker, uint64_t, &BlockedBitpacker::get>;

    // All values in index order.
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, num_values()); }

  private:
    struct BlockMeta {
        // Byte offset of the block in the low 56 bits, its width in the high 8.
        uint64_t offset_and_bits;
        uint64_t base_value;
    };

    // Always ends with 8 zero bytes, so the last value of the last block can be read as a
    // whole 8-byte word.
    std::vector<uint8_t> compressed_blocks_;
    std::vector<uint64_t> buffer_;
    std::vector<BlockMeta> metadata_;
    // Counted rather than derived from the blocks: the last flushed block may be short.
    size_t num_values_ = 0;
    bool sealed_ = false;
};

}  // namespace quarrix
