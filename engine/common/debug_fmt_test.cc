/*
 * Compares the debug and display texts with literal expected strings, mostly through tables of
 * input and output whose expected text labels a failure.
 */
#include "engine/common/debug_fmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarrix {
namespace {

TEST(DebugFmtTest, QuotesAndEscapesStrings) {
    // The NUL case passes its length explicitly, because building a string from the bare literal
    // would stop at the NUL. The last case ends in a byte that can't occur in UTF-8 and expects
    // the three bytes of U+FFFD in its place.
    const std::pair<std::string, std::string> cases[] = {
        {"meta.json", "\"meta.json\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
        {std::string("nul\0", 4), "\"nul\\0\""},
        {"\x01", "\"\\u{1}\""},
        {"中文", "\"中文\""},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(debug_str(input), expected);
    }
}

TEST(DebugFmtTest, WritesOptionalValues) {
    EXPECT_EQ(debug_opt_str(std::nullopt), "None");
    EXPECT_EQ(debug_opt_str(std::string("x")), "Some(\"x\")");
}

TEST(DebugFmtTest, FloatsReadBackAndShowTheyAreFloats) {
    // The pairs 1e-4 with 1e-5 and 1e15 with 1e16 straddle the limits of fixed notation: the lower
    // limit is inclusive, the upper exclusive. Negative zero checks that the sign survives the
    // shortcut for zero.
    const std::pair<double, std::string> cases[] = {
        {1.0, "1.0"},       {0.5, "0.5"},         {-0.0, "-0.0"},  {0.1, "0.1"},
        {1e-4, "0.0001"},   {1e-5, "1e-5"},       {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},             {1e16, "1e16"},  {1e20, "1e20"},
        {123.25, "123.25"}, {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(debug_f64(value), expected);
    }
    EXPECT_EQ(debug_f64(std::nan("")), "NaN");
    EXPECT_EQ(debug_f32(0.1f), "0.1");
    EXPECT_EQ(debug_f32(2.0f), "2.0");
    EXPECT_EQ(debug_f32(3.4028235e38f), "3.4028235e38");
    EXPECT_EQ(display_f64(1.0), "1");
    EXPECT_EQ(display_f64(1e20), "100000000000000000000");
    EXPECT_EQ(display_f32(0.25f), "0.25");
}

}  // namespace
}  // namespace quarrix
