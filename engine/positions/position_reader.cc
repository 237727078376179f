/*
 * Gives access at any offset to one term's position deltas, stored as bit-packed blocks of 128 and
 * a VInt tail. open checks the layout once; read and read_summed then share read_deltas, which
 * moves the anchor to the block holding the offset, decodes it unless it is already decoded, and
 * loads later blocks while output remains. Moving the anchor drops the front of the width and byte
 * views together, so a smaller offset must first restore the originals.
 */
#include "engine/positions/position_reader.h"

#include <algorithm>

#include "engine/common/bitpack4x_kernels.h"
#include "engine/common/panic.h"
#include "engine/common/vint.h"

namespace quarrix {

namespace {

// A full block of width w takes 16·w bytes.
constexpr uint64_t BYTES_PER_WIDTH_BIT = bitpack4x::BLOCK_LEN / 8;

IoError corrupted(std::string message) {
    return IoError(IoErrorKind::InvalidData, std::move(message));
}

uint64_t sum_of_widths(const OwnedBytes& bit_widths, uint64_t num_blocks) {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < num_blocks; ++i) {
        sum += bit_widths[i];
    }
    return sum;
}

}  // namespace

Result<PositionReader, IoError> PositionReader::open(OwnedBytes positions) {
    Bytes data = positions.as_slice();
    const uint64_t num_blocks = QX_TRY(read_vint(data));
    const size_t header_len = positions.len() - data.size();
    // Each width takes one byte, so more blocks than bytes left cannot be right. Testing this
    // first also keeps header_len + num_blocks from wrapping.
    if (num_blocks > data.size()) {
        return Err{corrupted("Corrupted positions: the block widths are cut short")};
    }
    OwnedBytes bit_widths = positions.slice(header_len, header_len + num_blocks);
    positions.advance(header_len + num_blocks);
    // The decoders take the widths, the blocks' lengths and the tail's VInts on trust: checked
    // once here, no read of the deltas counted below can leave the term's bytes.
    uint64_t blocks_len = 0;
    for (size_t i = 0; i < bit_widths.len(); ++i) {
        if (bit_widths[i] > 32) {
            return Err{corrupted("Corrupted positions: a block's bit width is above 32")};
        }
        // A block of width 5 takes 16 * 5 = 80 bytes.
        blocks_len += BYTES_PER_WIDTH_BIT * bit_widths[i];
    }
    if (blocks_len > positions.len()) {
        return Err{corrupted("Corrupted positions: a block is cut short")};
    }
    Bytes tail = positions.as_slice().subspan(blocks_len);
    uint64_t tail_len = 0;
    while (!tail.empty()) {
        // The tail holds at most 127 deltas, since 128 would have made a full block. The limit is
        // tested before another VInt is consumed.
        if (tail_len == bitpack4x::BLOCK_LEN - 1 || !try_read_u32_vint(tail)) {
            return Err{corrupted("Corrupted positions: the last block is not a run of VInts")};
        }
        ++tail_len;
    }
    const uint64_t num_deltas = bitpack4x::BLOCK_LEN * num_blocks + tail_len;
    return PositionReader(std::move(bit_widths), std::move(positions), num_deltas);
}

// Clearing block_offset_ makes the next read decode again from the restored views.
void PositionReader::reset() {
    bit_widths_ = original_bit_widths_;
    positions_ = original_positions_;
    block_offset_ = NO_BLOCK;
    anchor_offset_ = 0;
}

void PositionReader::skip_blocks(uint64_t num_blocks) {
    // Most documents' positions start in the anchor's block.
    if (num_blocks == 0) {
        return;
    }
    QX_CHECK(num_blocks <= bit_widths_.len(), "Corrupted positions: fewer blocks than deltas");
    // The byte length comes from the widths about to be dropped, so it is summed before either
    // view moves. Skipping blocks of widths 3 and 5 drops 16 * 8 = 128 bytes and moves
    // anchor_offset_ by 256 deltas.
    const uint64_t num_bytes = BYTES_PER_WIDTH_BIT * sum_of_widths(bit_widths_, num_blocks);
    QX_CHECK(num_bytes <= positions_.len(), "Corrupted positions: a block is cut short");
    bit_widths_.advance(num_blocks);
    positions_.advance(num_bytes);
    anchor_offset_ += bitpack4x::BLOCK_LEN * num_blocks;
}

void PositionReader::load_block(uint64_t relative_block) {
    const uint64_t num_full_blocks = bit_widths_.len();
    QX_CHECK(relative_block <= num_full_blocks, "Corrupted positions: fewer blocks than deltas");
    const uint64_t skipped_bytes =
        relative_block == 0 ? 0 : BYTES_PER_WIDTH_BIT * sum_of_widths(bit_widths_, relative_block);
    QX_CHECK(skipped_bytes <= positions_.len(), "Corrupted positions: a block is cut short");
    const Bytes data = positions_.as_slice().subspan(skipped_bytes);
    // An index equal to the number of full blocks left selects the tail, which has no width and
    // runs to the end of the bytes.
    if (relative_block < num_full_blocks) {
        decoder_.uncompress_block_unsorted(data, bit_widths_[relative_block]);
    } else {
        decoder_.uncompress_vint_unsorted_until_end(data);
    }
    block_offset_ = anchor_offset_ + bitpack4x::BLOCK_LEN * relative_block;
}

template <bool ACCUMULATE>
void PositionReader::read_deltas(uint64_t offset, uint32_t start, std::span<uint32_t> output) {
    // An empty request leaves the anchor and the decoded block alone, whatever its offset.
    if (output.empty()) {
        return;
    }
    if (offset < anchor_offset_) {
        reset();
    }
    // The decoded block can be ahead of the anchor, because a long read leaves the anchor on its
    // first block. Reading 200 deltas from offset 100 ends with block 256 decoded and the anchor
    // at 0; a read at 300 then moves the anchor two blocks and decodes nothing.
    const bool decoded = block_offset_ != NO_BLOCK && offset >= block_offset_ &&
                         offset - block_offset_ < bitpack4x::BLOCK_LEN;
    if (decoded) {
        skip_blocks((block_offset_ - anchor_offset_) / bitpack4x::BLOCK_LEN);
    } else {
        skip_blocks((offset - anchor_offset_) / bitpack4x::BLOCK_LEN);
        load_block(0);
    }
    // The decoded block is now the anchor's.
    uint64_t in_block = offset - block_offset_;
    uint64_t relative_block = 0;
    uint32_t sum = start;
    while (true) {
        const std::span<const uint32_t> deltas = decoder_.output();
        QX_CHECK(in_block <= deltas.size(), "Corrupted positions: fewer deltas than asked for");
        const size_t n = std::min<size_t>(deltas.size() - in_block, output.size());
        const uint32_t* from = deltas.data() + in_block;
        if constexpr (ACCUMULATE) {
            // Summed straight out of the decoder: a copy first, then a pass over the copy, read
            // every position twice.
            for (size_t k = 0; k < n; ++k) {
                sum += from[k];
                output[k] = sum;
            }
        } else {
            std::copy_n(from, n, output.begin());
        }
        output = output.subspan(n);
        if (output.empty()) {
            return;
        }
        // Only a full block can have a successor. A shorter one is the tail, so output still
        // unfilled here asks for deltas past the term's end.
        QX_CHECK(deltas.size() == bitpack4x::BLOCK_LEN,
                 "Corrupted positions: fewer deltas than asked for");
        // Counted from the anchor, which stays put during the loop; sum carries over, so running
        // totals continue across blocks.
        load_block(++relative_block);
        in_block = 0;
    }
}

void PositionReader::read(uint64_t offset, std::span<uint32_t> output) {
    read_deltas<false>(offset, 0, output);
}

void PositionReader::read_summed(uint64_t offset, uint32_t start, std::span<uint32_t> output) {
    read_deltas<true>(offset, start, output);
}

}  // namespace quarrix
