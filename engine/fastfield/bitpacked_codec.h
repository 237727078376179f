// Codec 1: every value minus the column's minimum, packed at the width of the column's span.
//
//   packed values   ⌈num_vals · w / 8⌉ bytes, w = compute_num_bits(max − min)
//   padding         7 zero bytes
//   min_value       u64 LE
//   value_span      u64 LE, max − min
//
// The number of values is not stored. Offsets and values columns of multi-valued and bytes
// fields are written in this layout without a codec choice.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/common/bitpacker.h"
#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/fastfield/codec_support.h"
#include "engine/fastfield/column.h"

namespace quarrix {

struct BitpackedFastFieldSerializer {
    static constexpr std::string_view NAME = "Bitpacked";
    static constexpr uint8_t ID = 1;

    static bool applies_to(const FastFieldValueStats&) { return true; }
    // The stored size relative to 64 bits a value.
    static float estimate(const FastFieldDataAccess& access, const FastFieldValueStats& stats);
    // Reads the first pass only. min_value > max_value stops the thread before any byte is
    // written.
    static Result<void, IoError> serialize(Write& writer,
                                           const FastFieldDataAccess& access,
                                           const FastFieldValueStats& stats,
                                           ColumnValues& values,
                                           ColumnValues& values_again);
};

// Streams a codec-1 column whose bounds are known in advance, without the id byte (the caller
// writes it). Borrows the writer until close_field.
class BitpackedFastFieldSerializerLegacy {
  public:
    // min_value > max_value stops the thread.
    BitpackedFastFieldSerializerLegacy(Write& writer, uint64_t min_value, uint64_t max_value);

    // A value outside [min_value, max_value] stops the thread: packed, it would spill into its
    // neighbours.
    Result<void, IoError> add_val(uint64_t value);
    // The partial word, 7 zero bytes, min_value and the span; call once, last.
    Result<void, IoError> close_field();

  private:
    PackedRunWriter out_;
    uint64_t min_value_;
    uint64_t span_;
    uint8_t num_bits_;
    bool closed_ = false;
};

// Copies share the column's bytes.
class BitpackedFastFieldReader {
  public:
    // `bytes`: the column after its id byte. Fewer than 16 bytes is an unexpected end of data.
    static Result<BitpackedFastFieldReader, IoError> open_from_bytes(OwnedBytes bytes);

    // Positions must be below the column's length; one whose word lies outside the column
    // stops the thread.
    uint64_t value_at(uint64_t position) const {
        return min_value_ + read_packed(unpacker_, 0, position, data_);
    }
    void get_range(uint64_t start, std::span<uint64_t> out) const { fill_range(*this, start, out); }
    uint64_t min_value() const { return min_value_; }
    uint64_t max_value() const { return max_value_; }
    uint8_t num_bits() const { return unpacker_.bit_width(); }
    // Whether positions 0 … num_positions − 1 lie inside the column.
    bool holds(uint64_t num_positions) const {
        return holds_packed(unpacker_, 0, num_positions, data_);
    }

  private:
    BitpackedFastFieldReader(OwnedBytes data, uint64_t min_value, uint64_t max_value)
        : data_(std::move(data)),
          unpacker_(compute_num_bits(max_value - min_value)),
          min_value_(min_value),
          max_value_(max_value) {}

    OwnedBytes data_;
    BitUnpacker unpacker_;
    uint64_t min_value_;
    uint64_t max_value_;
};

}  // namespace quarrix
