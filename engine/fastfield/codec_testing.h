// Helpers shared by the codec tests: write a list of values with one codec, and byte views.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/bitpacker.h"
#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/fastfield/column.h"

namespace quarrix::fastfield_testing {

// An empty list has no bounds and falls back to 0 and 0, which keeps min_value ≤ max_value. The
// list {3, 1, 4} gives minimum 1, maximum 4 and num_vals 3.
inline FastFieldValueStats stats_of(const std::vector<uint64_t>& values) {
    const auto bounds = minmax(values).value_or(std::pair<uint64_t, uint64_t>{0, 0});
    return FastFieldValueStats{bounds.first, bounds.second, values.size()};
}

// The codec's bytes (no id byte) for the column.
template <class Codec>
std::vector<uint8_t> write_with(const std::vector<uint64_t>& values) {
    SpanDataAccess access(values);
    RangeValues pass(values);
    // A pass can be read only once, so a codec that needs a second look at the values gets its own
    // pass, starting again at the front.
    RangeValues pass_again(values);
    VecWriter out;
    const auto written = Codec::serialize(out, access, stats_of(values), pass, pass_again);
    // EXPECT and not ASSERT: a fatal gtest check returns without a value, which a function that
    // returns bytes cannot do.
    EXPECT_TRUE(written.has_value()) << written.error().display();
    return out.take();
}

template <class Reader>
Reader open_column(std::vector<uint8_t> bytes) {
    auto reader = Reader::open_from_bytes(OwnedBytes::from_vec(std::move(bytes)));
    EXPECT_TRUE(reader.has_value()) << reader.error().display();
    return std::move(reader).value();
}

inline std::vector<uint8_t> le64(uint64_t value) {
    std::vector<uint8_t> bytes;
    // Shifting puts the lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 and
    // six zero bytes.
    for (size_t i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

inline void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

template <class Reader>
void expect_reads_back(const Reader& reader, const std::vector<uint64_t>& values) {
    for (size_t p = 0; p < values.size(); ++p) {
        // The first mismatch leaves this helper only; the test that called it carries on.
        ASSERT_EQ(reader.value_at(p), values[p]) << "position " << p;
    }
}

}  // namespace quarrix::fastfield_testing
