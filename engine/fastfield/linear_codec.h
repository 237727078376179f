// Codec 2: one line through the first and the last value; each value is stored as its
// distance from the line, shifted so that none is negative.
//
//   packed residuals   ⌈num_vals · w / 8⌉ bytes, w = compute_num_bits(residual_max)
//   padding            7 zero bytes
//   footer             seven u64 LE: residual_max, residual_shift, first_value, last_value,
//                      num_vals, min_value, max_value
//
// line(p) = first_value + to_u64(slope · p) in floats; residual(p) = v + residual_shift −
// line(p). The slope is not stored: the reader recomputes it from the footer.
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

struct LinearInterpolFooter {
    static constexpr size_t SIZE = 56;

    uint64_t residual_max = 0;
    uint64_t residual_shift = 0;
    uint64_t first_value = 0;
    uint64_t last_value = 0;
    uint64_t num_vals = 0;
    uint64_t min_value = 0;
    uint64_t max_value = 0;

    friend bool operator==(const LinearInterpolFooter&, const LinearInterpolFooter&) = default;
};

struct LinearInterpolFastFieldSerializer {
    static constexpr std::string_view NAME = "LinearInterpol";
    static constexpr uint8_t ID = 2;

    // At least 3 values, and max_value + span fits in 64 bits.
    static bool applies_to(const FastFieldValueStats& stats);
    // Samples 20 positions plus the first and the last value through `access`.
    static float estimate(const FastFieldDataAccess& access, const FastFieldValueStats& stats);
    // Takes the line's ends from `access`, the residual bounds from `values_again` and packs
    // `values`. min_value > max_value stops the thread before any byte is written.
    static Result<void, IoError> serialize(Write& writer,
                                           const FastFieldDataAccess& access,
                                           const FastFieldValueStats& stats,
                                           ColumnValues& values,
                                           ColumnValues& values_again);
};

// Copies share the column's bytes.
class LinearInterpolFastFieldReader {
  public:
    // `bytes`: the column after its id byte. Fewer than 56 bytes is an unexpected end of data.
    static Result<LinearInterpolFastFieldReader, IoError> open_from_bytes(OwnedBytes bytes);

    // Positions must be below num_vals; one whose word lies outside the column stops the
    // thread.
    uint64_t value_at(uint64_t position) const;
    void get_range(uint64_t start, std::span<uint64_t> out) const { fill_range(*this, start, out); }
    uint64_t min_value() const { return footer_.min_value; }
    uint64_t max_value() const { return footer_.max_value; }
    const LinearInterpolFooter& footer() const { return footer_; }
    // Whether positions 0 … num_positions − 1 lie inside the column.
    bool holds(uint64_t num_positions) const {
        return holds_packed(unpacker_, 0, num_positions, data_);
    }
    float slope() const { return slope_; }

  private:
    LinearInterpolFastFieldReader(OwnedBytes data, const LinearInterpolFooter& footer)
        : data_(std::move(data)),
          footer_(footer),
          unpacker_(compute_num_bits(footer.residual_max)),
          slope_(line_slope(footer.first_value, footer.last_value, footer.num_vals)) {}

    OwnedBytes data_;
    LinearInterpolFooter footer_;
    BitUnpacker unpacker_;
    float slope_;
};

}  // namespace quarrix
