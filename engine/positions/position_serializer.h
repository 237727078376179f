// Writes the positions of one field's terms into the field's `.pos` section. A term's position
// deltas (per document: its first position, then the differences between consecutive ones) are
// cut into blocks of 128 regardless of document boundaries:
//
//   m = full blocks: VInt | m widths: u8 each | m blocks, unsorted four-lane form
//   | the last Σtf mod 128 deltas as VInts
//
// The widths must precede the blocks, so a term's bytes wait in memory until it closes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/common/bitpack4x_kernels.h"
#include "engine/common/block_bitpacker4x.h"
#include "engine/common/io.h"
#include "engine/common/result.h"

namespace quarrix {

class PositionSerializer {
  public:
    // `output` receives the terms' bytes and must outlive the serializer.
    explicit PositionSerializer(Write& output) : output_(output) {}

    void write_positions_delta(std::span<const uint32_t> deltas);
    // Writes the term's widths, blocks and tail to the output.
    Result<void, IoError> close_term();
    Result<void, IoError> flush() { return output_.flush(); }

    // Bytes written to the output so far.
    uint64_t written_bytes() const { return written_bytes_; }

  private:
    void flush_block();

    Write& output_;
    uint64_t written_bytes_ = 0;
    alignas(16) std::array<uint32_t, bitpack4x::BLOCK_LEN> block_{};
    size_t block_len_ = 0;
    std::vector<uint8_t> bit_widths_;
    std::vector<uint8_t> positions_;
    BlockEncoder encoder_;
};

}  // namespace quarrix
