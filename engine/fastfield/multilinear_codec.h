// Codec 3: the column cut into chunks of 512 positions, each with its own line and width.
//
//   chunk residuals   per chunk ⌈n_k · w_k / 8⌉ bytes, each chunk from a byte boundary
//   padding           7 zero bytes
//   footer            num_vals u64, min_value u64, max_value u64, VInt record count, then per
//                     chunk a 29-byte record: data_start u64 (from the first byte after the id),
//                     base_value u64, residual_shift u64, slope f32, num_bits u8 (all LE)
//   footer length     u32 LE
//
// Inner position i of a chunk holds v − line(i) + residual_shift, line(i) = base_value +
// to_i64(slope · i) taken as a u64. The writer stores slope 0, so a chunk is its values
// relative to its first value; readers apply whatever slope is stored.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/common/bitpacker.h"
#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/fastfield/codec_support.h"
#include "engine/fastfield/column.h"

namespace quarrix {

inline constexpr uint64_t MULTILINEAR_CHUNK_SIZE = 512;

// One chunk's record; start_pos and the unpacker are derived on reading, not stored.
struct MultiLinearInterpolFunction {
    static constexpr size_t SIZE = 29;

    uint64_t data_start = 0;
    uint64_t base_value = 0;
    uint64_t residual_shift = 0;
    float slope = 0.0f;
    uint8_t num_bits = 0;
    uint64_t start_pos = 0;
};

struct MultiLinearInterpolFooter {
    uint64_t num_vals = 0;
    uint64_t min_value = 0;
    uint64_t max_value = 0;
    std::vector<MultiLinearInterpolFunction> interpolations;
};

struct MultiLinearInterpolFastFieldSerializer {
    static constexpr std::string_view NAME = "MultiLinearInterpol";
    static constexpr uint8_t ID = 3;

    // At least 5000 values, and max_value + span fits in 64 bits.
    static bool applies_to(const FastFieldValueStats& stats);
    // Samples the first chunk's window through `access`.
    static float estimate(const FastFieldDataAccess& access, const FastFieldValueStats& stats);
    // Holds the first pass in memory (8 bytes a value). min_value > max_value stops the thread
    // before any byte is written.
    static Result<void, IoError> serialize(Write& writer,
                                           const FastFieldDataAccess& access,
                                           const FastFieldValueStats& stats,
                                           ColumnValues& values,
                                           ColumnValues& values_again);
};

// Copies share the column's bytes and copy the chunk records.
class MultiLinearInterpolFastFieldReader {
  public:
    // `bytes`: the column after its id byte. A column too short for its footer, or a footer
    // cut short, fails with an I/O error.
    static Result<MultiLinearInterpolFastFieldReader, IoError> open_from_bytes(OwnedBytes bytes);

    // Positions must be below num_vals; one beyond the last chunk, or whose word lies outside
    // the column, stops the thread.
    uint64_t value_at(uint64_t position) const;
    void get_range(uint64_t start, std::span<uint64_t> out) const { fill_range(*this, start, out); }
    uint64_t min_value() const { return footer_.min_value; }
    uint64_t max_value() const { return footer_.max_value; }
    const MultiLinearInterpolFooter& footer() const { return footer_; }
    // Whether positions 0 … num_positions − 1 have their chunks and lie inside the column.
    bool holds(uint64_t num_positions) const;

  private:
    MultiLinearInterpolFastFieldReader(OwnedBytes data, MultiLinearInterpolFooter footer);

    OwnedBytes data_;
    MultiLinearInterpolFooter footer_;
    // One per record, in record order.
    std::vector<BitUnpacker> unpackers_;
};

}  // namespace quarrix
