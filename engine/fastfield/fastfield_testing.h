// Helpers shared by the fast-field tests: columns written with one codec, byte helpers, and a
// schema with a field of every kind.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/bitpacker.h"
#include "engine/common/io.h"
#include "engine/common/memory_file_testing.h"
#include "engine/common/owned_bytes.h"
#include "engine/fastfield/column.h"
#include "engine/schema/schema.h"

namespace quarrix::fastfield_testing {

// An empty column has no minimum, so it gets the bounds (0, 0), the same as
// IntFastFieldWriter::stats() gives.
inline FastFieldValueStats stats_of(const std::vector<uint64_t>& values) {
    const auto bounds = minmax(values).value_or(std::pair<uint64_t, uint64_t>{0, 0});
    return FastFieldValueStats{bounds.first, bounds.second, values.size()};
}

// The codec's bytes (no id byte) for the column.
template <class Codec>
std::vector<uint8_t> write_with(const std::vector<uint64_t>& values) {
    // The linear codec walks one pass to measure residuals and the other to pack them, so each
    // gets its own run over the same values.
    SpanDataAccess access(values);
    RangeValues pass(values);
    RangeValues pass_again(values);
    VecWriter out;
    const auto written = Codec::serialize(out, access, stats_of(values), pass, pass_again);
    // An ASSERT would not compile in a function that returns a value. The error is only read when
    // the expectation fails.
    EXPECT_TRUE(written.has_value()) << written.error().display();
    return out.take();
}

// The bytes move into the reader, so it stays usable after the caller's vector is gone.
template <class Reader>
Reader open_column(std::vector<uint8_t> bytes) {
    auto reader = Reader::open_from_bytes(OwnedBytes::from_vec(std::move(bytes)));
    EXPECT_TRUE(reader.has_value()) << reader.error().display();
    return std::move(reader).value();
}

// Lowest byte first, as in the codec footers: 0x0102 becomes 02 01 and six zeros.
inline std::vector<uint8_t> le64(uint64_t value) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

inline void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// The first mismatch ends this helper but not the test that called it. Values past the end of the
// list are not looked at.
template <class Reader>
void expect_reads_back(const Reader& reader, const std::vector<uint64_t>& values) {
    for (size_t p = 0; p < values.size(); ++p) {
        ASSERT_EQ(reader.value_at(p), values[p]) << "position " << p;
    }
}

// Field ids in schema order.
enum TestField : uint32_t {
    // These numbers must follow the add calls in test_schema(): TEXT is 0 for "text", U64_SLOW is
    // 9 for "plain". A field added in the middle there needs its entry at the same place here.
    TEXT,
    U64_SINGLE,
    I64_SINGLE,
    F64_SINGLE,
    DATE_SINGLE,
    I64_MULTI,
    FACET,
    BYTES_FAST,
    BYTES_SLOW,
    U64_SLOW,
};

inline Schema test_schema() {
    const NumericOptions single{.fast = Cardinality::SingleValue};
    const NumericOptions multi{.fast = Cardinality::MultiValues};
    SchemaBuilder builder;
    builder.add_text_field("text", TextOptions{.stored = true});
    builder.add_field(FieldEntry::new_u64("price", single));
    builder.add_field(FieldEntry::new_i64("i", single));
    builder.add_field(FieldEntry::new_f64("f", single));
    builder.add_field(FieldEntry::new_date("d", single));
    builder.add_field(FieldEntry::new_i64("multi", multi));
    builder.add_field(FieldEntry::new_facet("facet", FacetOptions{}));
    builder.add_field(FieldEntry::new_bytes("raw", BytesOptions{.fast = true}));
    builder.add_field(FieldEntry::new_bytes("raw_slow", BytesOptions{.stored = true}));
    // Indexed without a fast cardinality, so it is the numeric counterpart of "raw_slow".
    builder.add_field(FieldEntry::new_u64("plain", NumericOptions{.indexed = true}));
    return std::move(builder).build();
}

}  // namespace quarrix::fastfield_testing
