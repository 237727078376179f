/*
 * Checks the integer and float conversions at the values where rounding, truncation or saturation
 * changes the result. Each test runs a table of inputs and exact expected results, with no
 * tolerance.
 */
#include "engine/common/float_conv.h"

#include <limits>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

constexpr uint64_t U64_MAX = std::numeric_limits<uint64_t>::max();
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();

// Ties go to the even significand: 16777217 lies between 16777216 and 16777218 and goes down,
// while 16777219 lies between 16777218 and 16777220 and goes up. At 2^63 neighbouring floats are
// 2^40 apart, so 2^39 is the halfway point there. U64_MAX has no float of its own and rounds up to
// 2^64.
TEST(FloatConvTest, U64ToF32RoundsToNearestEven) {
    // 2^24 + 1 and 2^24 + 3 are halfway cases; from 2^63 on the conversion cannot use the
    // signed instruction, and 2^63 + 2^39 + 1 checks that the bit below the halfway point
    // still rounds up.
    const std::pair<uint64_t, float> cases[] = {
        {0, 0.0f},
        {16777216, 16777216.0f},
        {16777217, 16777216.0f},
        {16777219, 16777220.0f},
        {uint64_t{1} << 63, 9223372036854775808.0f},
        {(uint64_t{1} << 63) + (uint64_t{1} << 39), 9223372036854775808.0f},
        {(uint64_t{1} << 63) + (uint64_t{1} << 39) + 1, 9223373136366403584.0f},
        {U64_MAX, 18446744073709551616.0f},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(u64_as_f32(value), expected);
    }
}

TEST(FloatConvTest, F32ToU64TruncatesAndSaturates) {
    // 18446742974197923840 is 2^64 - 2^40, the largest float below 2^64, so it must convert
    // exactly while the next float up saturates.
    const std::pair<float, uint64_t> cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {-5.5f, 0},
        {-0.0f, 0},
        {0.99f, 0},
        {7.9f, 7},
        {9223372036854775808.0f, uint64_t{1} << 63},
        {18446742974197923840.0f, 18446742974197923840u},
        {18446744073709551616.0f, U64_MAX},
        {std::numeric_limits<float>::infinity(), U64_MAX},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(f32_as_u64(value), expected);
    }
}

TEST(FloatConvTest, F32ToI64TruncatesTowardZeroAndSaturates) {
    // The limits are not symmetric: -2^63 is itself an int64_t, but 2^63 is one more than I64_MAX
    // and must saturate. The pair -7.9 and 7.9 tells truncation from rounding down, which would
    // give -8.
    const std::pair<float, int64_t> cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-7.9f, -7},
        {7.9f, 7},
        {-9223372036854775808.0f, I64_MIN},
        {-1e30f, I64_MIN},
        {9223372036854775808.0f, I64_MAX},
        {std::numeric_limits<float>::infinity(), I64_MAX},
        {-std::numeric_limits<float>::infinity(), I64_MIN},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(f32_as_i64(value), expected);
    }
}

}  // namespace
}  // namespace quarrix
