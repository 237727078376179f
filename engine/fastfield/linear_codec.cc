/*
 * Stores a column as a line from its first to its last value plus bit-packed distances from that
 * line. The estimate samples the column to guess the packed size, while serialize() walks it
 * twice, first for the residual bounds and then to pack. The reader takes the bounds and line ends
 * from the footer and adds line and residual together again. Writer and reader must therefore
 * compute the line with the same float steps.
 */
#include "engine/fastfield/linear_codec.h"

#include <algorithm>

#include "engine/common/binary_serializable.h"
#include "engine/common/float_conv.h"
#include "engine/common/panic.h"

namespace quarrix {

namespace {

constexpr size_t NUM_SAMPLES = 20;

// value_at() spells out this same formula, so a change to one must be made in the other or stored
// columns decode wrongly.
uint64_t line_at(uint64_t first_value, float slope, uint64_t position) {
    return first_value + f32_as_u64(slope * u64_as_f32(position));
}

uint64_t abs_diff(uint64_t a, uint64_t b) {
    return a > b ? a - b : b - a;
}

}  // namespace

bool LinearInterpolFastFieldSerializer::applies_to(const FastFieldValueStats& stats) {
    return stats.num_vals >= 3 && interpolation_fits(stats);
}

float LinearInterpolFastFieldSerializer::estimate(const FastFieldDataAccess& access,
                                                  const FastFieldValueStats& stats) {
    // Needs a column that passed applies_to(): with no values, num_vals − 1 would wrap.
    const uint64_t first = access.get_val(0);
    const uint64_t last = access.get_val(stats.num_vals - 1);
    const float slope = line_slope(first, last, stats.num_vals);
    uint64_t max_distance = 0;
    for (size_t k = 0; k < NUM_SAMPLES; ++k) {
        // Every 5 % of the column, computed in floats exactly in this order.
        const float percent_step = u64_as_f32(stats.num_vals) / 100.0f;
        // For 1000 values this gives 0, 50, 100 and so on to 950, so the last 5 % is not sampled.
        const uint64_t position = f32_as_u64(percent_step * u64_as_f32(k) * 5.0f);
        const uint64_t distance =
            abs_diff(line_at(first, slope, position), access.get_val(position));
        max_distance = std::max(max_distance, distance);
    }
    // The samples miss most values: a margin of 1.5 on the largest distance seen, on either
    // side of the line.
    const uint64_t relative_max = f32_as_u64(u64_as_f32(max_distance) * 1.5f * 2.0f);
    // The footer's 56 bytes are added as if they were bits; the choice depends on exactly this.
    const uint64_t num_bits = stats.num_vals * compute_num_bits(relative_max) + 56;
    // The share of the raw 64 bits per value. With 1000 values and a largest distance of 300,
    // relative_max is 900, which takes 10 bits, giving 10056 / 64000 or about 0.157.
    return u64_as_f32(num_bits) / u64_as_f32(stats.num_vals * 64);
}

Result<void, IoError> LinearInterpolFastFieldSerializer::serialize(
    Write& writer,
    const FastFieldDataAccess& access,
    const FastFieldValueStats& stats,
    ColumnValues& values,
    ColumnValues& values_again) {
    QX_CHECK(stats.min_value <= stats.max_value,
             "assertion failed: stats.min_value <= stats.max_value");
    LinearInterpolFooter footer;
    footer.first_value = access.get_val(0);
    footer.last_value = access.get_val(stats.num_vals - 1);
    footer.num_vals = stats.num_vals;
    footer.min_value = stats.min_value;
    footer.max_value = stats.max_value;
    const float slope = line_slope(footer.first_value, footer.last_value, stats.num_vals);

    uint64_t position = 0;
    uint64_t excess = 0;
    // For 10, 17, 12, 22 the line is 10, 14, 18, 22: 12 lies 6 below and 17 lies 3 above, so the
    // shift is 6, residual_max 9 and the width 4 bits.
    for_each_value(values_again, [&](uint64_t value) {
        const uint64_t line = line_at(footer.first_value, slope, position++);
        if (value < line) {
            footer.residual_shift = std::max(footer.residual_shift, line - value);
        } else {
            excess = std::max(excess, value - line);
        }
    });
    footer.residual_max = excess + footer.residual_shift;
    const uint8_t num_bits = compute_num_bits(footer.residual_max);

    PackedRunWriter out(writer);
    // The packing pass starts again at the line's first point; going on from the old count would
    // shift every residual.
    position = 0;
    QX_TRY(for_each_value(values, [&](uint64_t value) {
        const uint64_t line = line_at(footer.first_value, slope, position++);
        // Unsigned wrap-around cancels out here, so a sum past 64 bits still ends as the right
        // residual.
        return out.add(value + footer.residual_shift - line, num_bits);
    }));
    out.close_runs();
    // open_from_bytes() reads the fields back in exactly this order.
    for (const uint64_t field :
         {footer.residual_max, footer.residual_shift, footer.first_value, footer.last_value,
          footer.num_vals, footer.min_value, footer.max_value}) {
        out.write_u64(field);
    }
    return out.drain();
}

Result<LinearInterpolFastFieldReader, IoError> LinearInterpolFastFieldReader::open_from_bytes(
    OwnedBytes bytes) {
    Bytes tail = QX_TRY(column_tail(bytes, LinearInterpolFooter::SIZE));
    LinearInterpolFooter footer;
    for (uint64_t* field :
         {&footer.residual_max, &footer.residual_shift, &footer.first_value, &footer.last_value,
          &footer.num_vals, &footer.min_value, &footer.max_value}) {
        *field = QX_TRY(deserialize<uint64_t>(tail));
    }
    return LinearInterpolFastFieldReader(std::move(bytes), footer);
}

uint64_t LinearInterpolFastFieldReader::value_at(uint64_t position) const {
    // In the example 10, 17, 12, 22, position 2 has residual 0 and gives 10 + 0 + 8 − 6 = 12.
    const uint64_t residual = read_packed(unpacker_, 0, position, data_);
    return footer_.first_value + residual + f32_as_u64(slope_ * u64_as_f32(position)) -
           footer_.residual_shift;
}

}  // namespace quarrix
