/*
 * Values gather in a buffer, and at 128 of them, or on an explicit flush, they become a bit-packed
 * block plus a metadata entry with its byte offset, width and minimum. A lookup divides the index
 * by 128 and reads from that block, or from the buffer when the block has not been flushed yet.
 */
#include "engine/common/blocked_bitpacker.h"

#include "engine/common/bitpacker.h"
#include "engine/common/io.h"
#include "engine/common/panic.h"

namespace quarrix {

namespace {

constexpr size_t PADDING = 8;
constexpr uint64_t OFFSET_MASK = (uint64_t{1} << 56) - 1;

}  // namespace

BlockedBitpacker::BlockedBitpacker() : compressed_blocks_(PADDING, 0) {}

void BlockedBitpacker::add(uint64_t value) {
    // Blocks are found by index / 128, which a short block in the middle would shift.
    QX_CHECK(!sealed_, "value added to a blocked bit packer after a partial flush");
    buffer_.push_back(value);
    ++num_values_;
    if (buffer_.size() == BLOCK_SIZE) {
        flush();
    }
}

void BlockedBitpacker::flush() {
    const auto bounds = minmax(buffer_);
    // Nothing waits in a new list or right after a full block; leaving here keeps such a flush
    // from sealing the list.
    if (!bounds) {
        return;
    }
    const auto [min, max] = *bounds;
    // The padding comes off first so that the new block starts right after the previous one's
    // bytes: a first block of width 7 takes 112 bytes, so the second gets offset 112.
    compressed_blocks_.resize(compressed_blocks_.size() - PADDING);
    const uint64_t offset = compressed_blocks_.size();
    const uint8_t num_bits = compute_num_bits(max - min);
    BitPacker packer;
    for (const uint64_t value : buffer_) {
        packer.write(value - min, num_bits, compressed_blocks_);
    }
    packer.flush(compressed_blocks_);
    metadata_.push_back({offset | (uint64_t{num_bits} << 56), min});
    sealed_ = buffer_.size() < BLOCK_SIZE;
    buffer_.clear();
    compressed_blocks_.resize(compressed_blocks_.size() + PADDING, 0);
}

uint64_t BlockedBitpacker::get(size_t index) const {
    const size_t block = index / BLOCK_SIZE;
    const size_t position = index % BLOCK_SIZE;
    if (block < metadata_.size()) {
        // A short last block needs this check: after a flush of 10 values, index 50 still finds
        // block 0.
        QX_CHECK(index < num_values_, "index beyond the values of a blocked bit packer");
        const BlockMeta& meta = metadata_[block];
        const BitUnpacker unpacker(static_cast<uint8_t>(meta.offset_and_bits >> 56));
        const Bytes data(compressed_blocks_.data() + (meta.offset_and_bits & OFFSET_MASK),
                         compressed_blocks_.data() + compressed_blocks_.size());
        return meta.base_value + unpacker.get(position, data);
    }
    QX_CHECK(index < num_values_, "index beyond the values of a blocked bit packer");
    return buffer_[position];
}

size_t BlockedBitpacker::mem_usage() const {
    return compressed_blocks_.capacity() + sizeof(BlockMeta) * metadata_.capacity() +
           sizeof(uint64_t) * buffer_.capacity() + 72;
}

}  // namespace quarrix
