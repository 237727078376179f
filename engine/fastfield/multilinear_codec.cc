/*
 * Packs a column in independent chunks, so that one outlier widens only its own chunk. The writer
 * copies the column into memory, fits and packs chunk after chunk, and collects a record for each
 * that goes into a footer behind the residuals. The reader starts from the footer length in the
 * last four bytes, works back to the records and builds one unpacker per record. A lookup then
 * goes from position to chunk to residual. Records, unpackers and chunks share one index, which
 * must stay aligned.
 */
#include "engine/fastfield/multilinear_codec.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "engine/common/binary_serializable.h"
#include "engine/common/float_conv.h"
#include "engine/common/panic.h"
#include "engine/common/vint.h"

namespace quarrix {

namespace {

// Spread at 5 % steps over the first window: for 512 positions they are 0, 25, 51 and so on to
// 486.
constexpr size_t NUM_SAMPLES = 20;

uint64_t line_at(uint64_t base_value, float slope, uint64_t inner_position) {
    // A negative offset is added as its two's-complement bits, so it subtracts.
    return base_value + static_cast<uint64_t>(f32_as_i64(slope * u64_as_f32(inner_position)));
}

uint64_t abs_diff(uint64_t a, uint64_t b) {
    return a > b ? a - b : b - a;
}

// Lowest byte first, whatever the machine's own byte order.
void append_u64(std::vector<uint8_t>& out, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The field order must match open_from_bytes() and read_function(). The record count has a
// variable length, so the footer's size is not fixed and has to be stored after it.
std::vector<uint8_t> footer_bytes(const MultiLinearInterpolFooter& footer) {
    std::vector<uint8_t> out;
    append_u64(out, footer.num_vals);
    append_u64(out, footer.min_value);
    append_u64(out, footer.max_value);
    VInt::serialize_into_vec(footer.interpolations.size(), out);
    for (const MultiLinearInterpolFunction& function : footer.interpolations) {
        append_u64(out, function.data_start);
        append_u64(out, function.base_value);
        append_u64(out, function.residual_shift);
        // The slope's exact bits are kept, since a rounded slope would move the line under the
        // residuals.
        const auto slope_bits = std::bit_cast<uint32_t>(function.slope);
        for (size_t i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(slope_bits >> (8 * i)));
        }
        out.push_back(function.num_bits);
    }
    return out;
}

// Residual shift and width of one chunk of values against its line.
void fit_chunk(MultiLinearInterpolFunction& function, std::span<const uint64_t> chunk) {
    // With a flat line, 100, 97, 108 give shift 3 and excess 8; their sum 11 needs 4 bits and the
    // stored residuals are 3, 0, 11. That sum is then the chunk's maximum minus its minimum, so it
    // cannot overflow.
    uint64_t excess = 0;
    for (size_t i = 0; i < chunk.size(); ++i) {
        const uint64_t line = line_at(function.base_value, function.slope, i);
        if (chunk[i] < line) {
            function.residual_shift = std::max(function.residual_shift, line - chunk[i]);
        } else {
            excess = std::max(excess, chunk[i] - line);
        }
    }
    function.num_bits = compute_num_bits(function.residual_shift + excess);
}

// Moves source past one 29-byte record, so repeated calls read consecutive records. start_pos is
// not in the bytes and is left to the caller.
Result<MultiLinearInterpolFunction, IoError> read_function(Bytes& source) {
    MultiLinearInterpolFunction function;
    function.data_start = QX_TRY(deserialize<uint64_t>(source));
    function.base_value = QX_TRY(deserialize<uint64_t>(source));
    function.residual_shift = QX_TRY(deserialize<uint64_t>(source));
    function.slope = std::bit_cast<float>(QX_TRY(deserialize<uint32_t>(source)));
    function.num_bits = QX_TRY(deserialize<uint8_t>(source));
    // The unpacker's mask is only defined for the widths compute_num_bits yields.
    if (function.num_bits > 64 || (function.num_bits > 56 && function.num_bits < 64)) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("invalid fast field chunk width {}", function.num_bits))};
    }
    return function;
}

}  // namespace

// The minimum length also ensures that estimate() has a full 512-position window to sample.
bool MultiLinearInterpolFastFieldSerializer::applies_to(const FastFieldValueStats& stats) {
    return stats.num_vals >= 5000 && interpolation_fits(stats);
}

float MultiLinearInterpolFastFieldSerializer::estimate(const FastFieldDataAccess& access,
                                                       const FastFieldValueStats& stats) {
    // Only this first window is sampled, so later chunks have no influence on the estimate.
    const uint64_t window = std::min(stats.num_vals, MULTILINEAR_CHUNK_SIZE);
    const uint64_t first = access.get_val(0);
    const uint64_t last = access.get_val(window - 1);
    // Divided by the whole column's length, not the window's: the choice depends on it.
    const float slope = line_slope(first, last, stats.num_vals);
    uint64_t max_distance = 0;
    for (size_t k = 0; k < NUM_SAMPLES; ++k) {
        const float percent_step = u64_as_f32(window) / 100.0f;
        const uint64_t position = f32_as_u64(percent_step * u64_as_f32(k) * 5.0f);
        const uint64_t distance =
            abs_diff(line_at(first, slope, position), access.get_val(position));
        max_distance = std::max(max_distance, distance);
    }
    // Widens the largest distance by half and doubles it for both sides of the line: 10 becomes
    // 30, which takes 5 bits.
    const uint64_t relative_max = f32_as_u64(u64_as_f32(max_distance) * 1.5f * 2.0f);
    // Each full chunk's 29-byte record is added as if it were 29 bits.
    const uint64_t num_bits =
        stats.num_vals * compute_num_bits(relative_max) +
        (stats.num_vals / MULTILINEAR_CHUNK_SIZE) * MultiLinearInterpolFunction::SIZE;
    // For 5120 values at 5 bits this is (25600 + 10 · 29) / 327680, about 0.079.
    return u64_as_f32(num_bits) / u64_as_f32(stats.num_vals * 64);
}

Result<void, IoError> MultiLinearInterpolFastFieldSerializer::serialize(
    Write& writer,
    const FastFieldDataAccess&,
    const FastFieldValueStats& stats,
    ColumnValues& values,
    ColumnValues&) {
    QX_CHECK(stats.min_value <= stats.max_value,
             "assertion failed: stats.min_value <= stats.max_value");
    // Each chunk is walked twice, to fit and to pack, so the values are held in memory and the
    // second pass is not needed.
    const std::vector<uint64_t> column = collect_values(values);

    MultiLinearInterpolFooter footer;
    footer.num_vals = stats.num_vals;
    footer.min_value = stats.min_value;
    footer.max_value = stats.max_value;
    PackedRunWriter out(writer);
    // The last chunk may be short: 1200 values make chunks of 512, 512 and 176.
    for (uint64_t start = 0; start < column.size(); start += MULTILINEAR_CHUNK_SIZE) {
        const std::span<const uint64_t> chunk = std::span(column).subspan(
            start, std::min<uint64_t>(MULTILINEAR_CHUNK_SIZE, column.size() - start));
        // This reference is good only until the next emplace_back, which may move the records.
        MultiLinearInterpolFunction& function = footer.interpolations.emplace_back();
        function.start_pos = start;
        function.base_value = chunk[0];
        fit_chunk(function, chunk);
        // Must be taken before the chunk's first residual is added. If the first chunk is 4 bits
        // wide it fills 256 bytes, so the second starts at 256.
        function.data_start = out.bytes_written();
        for (size_t i = 0; i < chunk.size(); ++i) {
            const uint64_t line = line_at(function.base_value, function.slope, i);
            QX_TRY(out.add(chunk[i] - line + function.residual_shift, function.num_bits));
        }
        // Ends the chunk on a whole byte, so that the next data_start can be a byte offset even
        // when the width changes.
        out.end_run();
    }
    out.close_runs();
    const std::vector<uint8_t> footer_data = footer_bytes(footer);
    out.write_bytes(footer_data);
    // Written last because the reader finds the footer from the end of the column.
    out.write_u32(static_cast<uint32_t>(footer_data.size()));
    return out.drain();
}

MultiLinearInterpolFastFieldReader::MultiLinearInterpolFastFieldReader(
    OwnedBytes data, MultiLinearInterpolFooter footer)
    : data_(std::move(data)), footer_(std::move(footer)) {
    // Unpacker k must belong to record k, as value_at() and holds() use one index for both.
    unpackers_.reserve(footer_.interpolations.size());
    for (const MultiLinearInterpolFunction& function : footer_.interpolations) {
        unpackers_.emplace_back(function.num_bits);
    }
}

Result<MultiLinearInterpolFastFieldReader, IoError>
MultiLinearInterpolFastFieldReader::open_from_bytes(OwnedBytes bytes) {
    Bytes length_bytes = QX_TRY(column_tail(bytes, 4));
    const uint32_t footer_len = QX_TRY(deserialize<uint32_t>(length_bytes));
    // The subtraction cannot wrap, because column_tail() has already failed for fewer than 4
    // bytes. A column of 100 bytes allows a footer of at most 96.
    if (footer_len > bytes.len() - 4) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("fast field footer of {} bytes in a column of {}",
                                       footer_len, bytes.len()))};
    }
    // Cut to the footer alone, so a record count that is too high runs out of bytes and fails
    // instead of reading on into the length.
    Bytes source = bytes.as_slice().subspan(bytes.len() - 4 - footer_len, footer_len);
    MultiLinearInterpolFooter footer;
    footer.num_vals = QX_TRY(deserialize<uint64_t>(source));
    footer.min_value = QX_TRY(deserialize<uint64_t>(source));
    footer.max_value = QX_TRY(deserialize<uint64_t>(source));
    const uint64_t num_records = QX_TRY(read_vint(source));
    // A corrupt count must not reserve memory the footer cannot back.
    footer.interpolations.reserve(
        std::min<uint64_t>(num_records, source.size() / MultiLinearInterpolFunction::SIZE));
    for (uint64_t k = 0; k < num_records; ++k) {
        MultiLinearInterpolFunction function = QX_TRY(read_function(source));
        // Records carry no position, so their order in the footer decides it: record 3 starts at
        // 1536.
        function.start_pos = k * MULTILINEAR_CHUNK_SIZE;
        footer.interpolations.push_back(function);
    }
    return MultiLinearInterpolFastFieldReader(std::move(bytes), std::move(footer));
}

bool MultiLinearInterpolFastFieldReader::holds(uint64_t num_positions) const {
    // Rounds up without adding to num_positions, which could overflow. 1200 positions need 3
    // chunks; 0 need none, so the answer is then true.
    const uint64_t num_chunks =
        num_positions / MULTILINEAR_CHUNK_SIZE + (num_positions % MULTILINEAR_CHUNK_SIZE != 0);
    if (num_chunks > footer_.interpolations.size()) {
        return false;
    }
    for (uint64_t k = 0; k < num_chunks; ++k) {
        const MultiLinearInterpolFunction& function = footer_.interpolations[k];
        // Every chunk but the last is checked in full; for 1200 positions the third is checked for
        // 176. start_pos stays below num_positions here, so the difference does not wrap.
        const uint64_t in_chunk =
            std::min(num_positions - function.start_pos, MULTILINEAR_CHUNK_SIZE);
        if (!holds_packed(unpackers_[k], function.data_start, in_chunk, data_)) {
            return false;
        }
    }
    return true;
}

uint64_t MultiLinearInterpolFastFieldReader::value_at(uint64_t position) const {
    const uint64_t k = position / MULTILINEAR_CHUNK_SIZE;
    // Has to come before the lookups, since operator[] on a vector does not check its index.
    QX_CHECK(k < footer_.interpolations.size(), "fast field read beyond the column's last chunk");
    const MultiLinearInterpolFunction& function = footer_.interpolations[k];
    // Position 1100 falls in chunk 2, which starts at 1024, so the inner position is 76.
    const uint64_t inner = position - function.start_pos;
    const uint64_t residual = read_packed(unpackers_[k], function.data_start, inner, data_);
    // Undoes the packing: base 100, slope 0, residual 0 and shift 3 give 97. Intermediate
    // wrap-around cancels out in unsigned arithmetic.
    return line_at(function.base_value, function.slope, inner) + residual - function.residual_shift;
}

}  // namespace quarrix
