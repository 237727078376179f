/*
 * Writes and reads columns whose values are stored as their distance from the minimum, all at one
 * width. serialize feeds a single pass through the streaming writer: constructor, add_val for each
 * value, one close_field. The width is not stored, so open_from_bytes works it out again from the
 * span in the footer.
 */
#include "engine/fastfield/bitpacked_codec.h"

#include "engine/common/binary_serializable.h"
#include "engine/common/float_conv.h"
#include "engine/common/panic.h"

namespace quarrix {

float BitpackedFastFieldSerializer::estimate(const FastFieldDataAccess&,
                                             const FastFieldValueStats& stats) {
    // A span of 700 needs 10 bits and gives 10 / 64 = 0.15625; padding and footer are not counted.
    const uint8_t num_bits = compute_num_bits(stats.max_value - stats.min_value);
    return u64_as_f32(num_bits) / 64.0f;
}

Result<void, IoError> BitpackedFastFieldSerializer::serialize(Write& writer,
                                                              const FastFieldDataAccess&,
                                                              const FastFieldValueStats& stats,
                                                              ColumnValues& values,
                                                              ColumnValues&) {
    BitpackedFastFieldSerializerLegacy column(writer, stats.min_value, stats.max_value);
    QX_TRY(for_each_value(values, [&](uint64_t value) { return column.add_val(value); }));
    return column.close_field();
}

BitpackedFastFieldSerializerLegacy::BitpackedFastFieldSerializerLegacy(Write& writer,
                                                                       uint64_t min_value,
                                                                       uint64_t max_value)
    : out_(writer), min_value_(min_value), span_(max_value - min_value), num_bits_(0) {
    QX_CHECK(min_value <= max_value, "assertion failed: min_value <= max_value");
    // Set only after the check: with inverted bounds span_ has wrapped and its width would mean
    // nothing.
    num_bits_ = compute_num_bits(span_);
}

Result<void, IoError> BitpackedFastFieldSerializerLegacy::add_val(uint64_t value) {
    QX_CHECK(!closed_, "bit-packed fast field written after close_field");
    // The first test keeps the subtraction from wrapping. With bounds 10 to 25 the span is 15, and
    // 17 is stored as 7 in 4 bits.
    QX_CHECK(value >= min_value_ && value - min_value_ <= span_,
             "bit-packed fast field value outside the column's declared bounds");
    return out_.add(value - min_value_, num_bits_);
}

Result<void, IoError> BitpackedFastFieldSerializerLegacy::close_field() {
    QX_CHECK(!closed_, "bit-packed fast field closed twice");
    closed_ = true;
    // The packed bits must be finished before the footer, which the reader finds by counting back
    // from the end.
    out_.close_runs();
    out_.write_u64(min_value_);
    out_.write_u64(span_);
    return out_.drain();
}

Result<BitpackedFastFieldReader, IoError> BitpackedFastFieldReader::open_from_bytes(
    OwnedBytes bytes) {
    // A view into bytes that the two reads below consume in order, minimum first; both must happen
    // before bytes is moved.
    Bytes footer = QX_TRY(column_tail(bytes, 16));
    const uint64_t min_value = QX_TRY(deserialize<uint64_t>(footer));
    const uint64_t span = QX_TRY(deserialize<uint64_t>(footer));
    return BitpackedFastFieldReader(std::move(bytes), min_value, min_value + span);
}

}  // namespace quarrix
