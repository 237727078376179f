// Encoding and decoding of posting blocks: full blocks of 128 u32 in the four-lane bit-packed
// layout (see bitpack4x_kernels.h), either as they are or as differences from the previous
// value, and the VInt-coded short blocks that end a posting list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/common/bitpack4x_kernels.h"
#include "engine/common/io.h"

namespace quarrix {

// The bytes of the last compressed block, valid until the encoder's next call.
struct PackedBlock {
    uint8_t num_bits;
    Bytes bytes;
};

class BlockEncoder {
  public:
    using Block = std::span<const uint32_t, bitpack4x::BLOCK_LEN>;

    // A non-decreasing block: packs the wrapping differences x0 − initial, x1 − x0, … at the
    // width of their OR.
    PackedBlock compress_block_sorted(Block values, uint32_t initial);
    // Packs the values themselves at the width of their OR.
    PackedBlock compress_block_unsorted(Block values);
    // Up to 128 values: each difference from the previous one (the first from `initial`) as a
    // VInt.
    Bytes compress_vint_sorted(std::span<const uint32_t> values, uint32_t initial);
    // Up to 128 values, each as a VInt.
    Bytes compress_vint_unsorted(std::span<const uint32_t> values);

  private:
    alignas(16) std::array<uint32_t, bitpack4x::BLOCK_LEN> deltas_{};
    // 5 bytes is the longest VInt of a u32, and more than the 4 bytes a packed value takes.
    alignas(16) std::array<uint8_t, 5 * bitpack4x::BLOCK_LEN> output_{};
};

class BlockDecoder {
  public:
    // Each returns the number of bytes consumed. Data shorter than the block's packed size
    // stops the thread.
    size_t uncompress_block_sorted(Bytes data, uint32_t initial, uint8_t num_bits);
    size_t uncompress_block_unsorted(Bytes data, uint8_t num_bits);
    // The output is first filled with `padding`, then n ≤ 128 VInts are decoded into it. None
    // for damaged data, whose output is not to be used: a VInt cut short by the end of the
    // data or longer than 5 bytes, or (sorted) values running past 2^32 − 1.
    std::optional<size_t> uncompress_vint_sorted(Bytes data,
                                                 uint32_t initial,
                                                 size_t n,
                                                 uint32_t padding);
    std::optional<size_t> uncompress_vint_unsorted(Bytes data, size_t n, uint32_t padding);
    // VInts until the data is used up or 128 values are stored; a VInt cut short stops the
    // thread.
    void uncompress_vint_unsorted_until_end(Bytes data);

    // The valid entries of the last decoding.
    std::span<const uint32_t> output() const { return {output_.data(), output_len_}; }
    uint32_t output(size_t i) const { return output_[i]; }
    size_t output_len() const { return output_len_; }
    // All 128 slots, the padding of a short block included.
    const std::array<uint32_t, bitpack4x::BLOCK_LEN>& full_output() const { return output_; }

  private:
    // The slots from `len` on take the padding; the first `len` are the valid entries.
    void pad_from(size_t len, uint32_t padding);

    alignas(16) std::array<uint32_t, bitpack4x::BLOCK_LEN> output_{};
    size_t output_len_ = 0;
};

}  // namespace quarrix
