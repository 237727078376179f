#include "engine/fastfield/linear_codec.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/fastfield/fastfield_testing.h"

namespace quarrix {
namespace {

using namespace fastfield_testing;

TEST(LinearCodecTest, SmallColumnBytes) {
    // Line 1, 4, 7, 10 (slope 3): 3 lies 4 below it and 5 one above, so the residuals
    // v + 4 − line are 4, 5, 0, 4 at width 3.
    const std::vector<uint64_t> values{1, 5, 3, 10};
    std::vector<uint8_t> expected{0x2C, 0x08, 0, 0, 0, 0, 0, 0, 0};
    for (const uint64_t field : {5, 4, 1, 10, 4, 1, 10}) {
        append(expected, le64(field));
    }
    const std::vector<uint8_t> bytes = write_with<LinearInterpolFastFieldSerializer>(values);
    EXPECT_EQ(bytes, expected);

    const auto reader = open_column<LinearInterpolFastFieldReader>(bytes);
    EXPECT_EQ(reader.slope(), 3.0f);
    EXPECT_EQ(reader.min_value(), 1u);
    EXPECT_EQ(reader.max_value(), 10u);
    expect_reads_back(reader, values);
}

TEST(LinearCodecTest, DecreasingColumnKeepsAFlatLine) {
    // A negative slope times a position saturates to 0, so the line stays at the first value
    // and every value lies below it.
    std::vector<uint64_t> values;
    for (uint64_t v = 1000; v >= 10; v -= 10) {
        values.push_back(v);
    }
    const auto reader = open_column<LinearInterpolFastFieldReader>(
        write_with<LinearInterpolFastFieldSerializer>(values));
    EXPECT_LT(reader.slope(), 0.0f);
    const LinearInterpolFooter& footer = reader.footer();
    EXPECT_EQ(footer.residual_shift, 990u);
    EXPECT_EQ(footer.residual_max, 990u);
    EXPECT_EQ(footer.first_value, 1000u);
    EXPECT_EQ(footer.last_value, 10u);
    EXPECT_EQ(footer.num_vals, values.size());
    expect_reads_back(reader, values);
}

TEST(LinearCodecTest, NoisyColumnsRoundTrip) {
    // Large bases make the float line's rounding visible; the reader must recompute exactly
    // the line the writer used.
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 3},
        {uint64_t{1} << 40, 1000},
        {(uint64_t{1} << 62) + 12345, 1 << 20},
    };
    std::mt19937_64 rng(11);
    for (const auto& [base, noise] : cases) {
        SCOPED_TRACE(base);
        std::vector<uint64_t> values;
        for (uint64_t p = 0; p < 3000; ++p) {
            values.push_back(base + p * 7919 + rng() % noise);
        }
        const std::vector<uint8_t> bytes = write_with<LinearInterpolFastFieldSerializer>(values);
        const auto reader = open_column<LinearInterpolFastFieldReader>(bytes);
        const uint8_t width = compute_num_bits(reader.footer().residual_max);
        EXPECT_EQ(bytes.size(), (values.size() * width + 7) / 8 + 7 + 56);
        expect_reads_back(reader, values);
    }
}

TEST(LinearCodecTest, ShortColumnFailsToOpen) {
    const auto reader = LinearInterpolFastFieldReader::open_from_bytes(
        OwnedBytes::from_vec(std::vector<uint8_t>(55)));
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind(), IoErrorKind::UnexpectedEof);
}

}  // namespace
}  // namespace quarrix
