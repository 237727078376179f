/*
 * Buffers a term's deltas, packing each 128 as they fill up, and writes the whole term in
 * close_term. That call also empties the buffers, so a term's deltas must all be handed over
 * before it and the next term's after it.
 */
#include "engine/positions/position_serializer.h"

#include <algorithm>

#include "engine/common/vint.h"

namespace quarrix {

void PositionSerializer::write_positions_delta(std::span<const uint32_t> deltas) {
    while (!deltas.empty()) {
        // Takes only what the block has room for: with 100 buffered, 50 new deltas put 28 here and
        // 22 in the next block.
        const size_t n = std::min(deltas.size(), bitpack4x::BLOCK_LEN - block_len_);
        std::copy_n(deltas.begin(), n, block_.begin() + static_cast<ptrdiff_t>(block_len_));
        block_len_ += n;
        deltas = deltas.subspan(n);
        if (block_len_ == bitpack4x::BLOCK_LEN) {
            flush_block();
        }
    }
}

void PositionSerializer::flush_block() {
    const PackedBlock packed = encoder_.compress_block_unsorted(block_);
    bit_widths_.push_back(packed.num_bits);
    positions_.insert(positions_.end(), packed.bytes.begin(), packed.bytes.end());
    block_len_ = 0;
}

Result<void, IoError> PositionSerializer::close_term() {
    // Full blocks were flushed as they filled, so 1 to 127 deltas can remain; a term of 256 has no
    // tail.
    if (block_len_ > 0) {
        const Bytes tail =
            encoder_.compress_vint_unsorted(std::span<const uint32_t>(block_.data(), block_len_));
        positions_.insert(positions_.end(), tail.begin(), tail.end());
        block_len_ = 0;
    }
    std::vector<uint8_t> num_blocks;
    VInt::serialize_into_vec(bit_widths_.size(), num_blocks);
    QX_TRY(output_.write_all(num_blocks));
    QX_TRY(output_.write_all(bit_widths_));
    QX_TRY(output_.write_all(positions_));
    written_bytes_ += num_blocks.size() + bit_widths_.size() + positions_.size();
    bit_widths_.clear();
    positions_.clear();
    return {};
}

}  // namespace quarrix
