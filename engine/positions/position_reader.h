// Reads the position deltas of one term (the `.pos` layout is drawn in position_serializer.h)
// at any offset among them. Offsets are expected to grow from call to call: the reader keeps an
// anchor on the first block still ahead and the last decoded block; a smaller offset starts
// over from the term's first block.
#pragma once

#include <cstdint>
#include <span>

#include "engine/common/block_bitpacker4x.h"
#include "engine/common/io_error.h"
#include "engine/common/owned_bytes.h"
#include "engine/common/result.h"

namespace quarrix {

class PositionReader {
  public:
    // `positions` is the term's byte range; a leading VInt cut short is an invalid-data error,
    // "Reach end of buffer while reading VInt". So are a width above 32, blocks running past
    // the bytes and a tail that is not a run of fewer than 128 VInts to the end.
    static Result<PositionReader, IoError> open(OwnedBytes positions);

    // Fills `output` with the deltas offset … offset + output.size() − 1 of the term, all of
    // them below num_deltas(); asking for more stops the thread.
    void read(uint64_t offset, std::span<uint32_t> output);
    // As read, but each entry is `start` plus the deltas up to and including its own (wrapping):
    // the positions themselves when the deltas are a document's.
    void read_summed(uint64_t offset, uint32_t start, std::span<uint32_t> output);

    // The deltas the term's bytes hold: its full blocks and its tail.
    uint64_t num_deltas() const { return num_deltas_; }

  private:
    static constexpr uint64_t NO_BLOCK = 9223372036854775807ULL;

    PositionReader(OwnedBytes bit_widths, OwnedBytes positions, uint64_t num_deltas)
        : bit_widths_(bit_widths),
          positions_(positions),
          original_bit_widths_(std::move(bit_widths)),
          original_positions_(std::move(positions)),
          num_deltas_(num_deltas) {}

    void reset();
    template <bool ACCUMULATE>
    void read_deltas(uint64_t offset, uint32_t start, std::span<uint32_t> output);
    // Moves the anchor over the next `num_blocks` full blocks.
    void skip_blocks(uint64_t num_blocks);
    // Decodes the block `relative_block` blocks after the anchor (the tail past the last one).
    void load_block(uint64_t relative_block);

    // Widths of the full blocks from the anchor on, and their bytes followed by the tail.
    OwnedBytes bit_widths_;
    OwnedBytes positions_;
    OwnedBytes original_bit_widths_;
    OwnedBytes original_positions_;
    BlockDecoder decoder_;
    // Index, among the term's deltas, of the first delta of the decoded block.
    uint64_t block_offset_ = NO_BLOCK;
    // Index of the first delta of the anchor's block.
    uint64_t anchor_offset_ = 0;
    uint64_t num_deltas_;
};

}  // namespace quarrix
