/*
 * Checks the number readers with tables of texts, each paired with the value or the failure kind
 * it must give. The integer tests sit on both sides of the type limits and pin which fault is
 * reported when a text has two. The float tests cover the written forms, the values beyond the
 * range of doubles and the near misses that must be refused. SCOPED_TRACE names the text in hand,
 * so a failure inside a loop can be traced to its entry.
 */
#include "engine/query_parser/number_text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

using IntKind = ParseIntError::Kind;

// Leading zeros and an explicit plus are accepted. The last entry of each table is the extreme
// that a reader with a careless overflow check would refuse.
TEST(NumberText, ReadsIntegersAtTheirLimits) {
    const std::pair<std::string, uint64_t> unsigned_cases[] = {
        {"0", 0},
        {"+7", 7},
        {"007", 7},
        {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& [text, expected] : unsigned_cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_u64_text(text), expected);
    }
    const std::pair<std::string, int64_t> signed_cases[] = {
        {"-0", 0},
        {"+12", 12},
        {"-12", -12},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
    };
    for (const auto& [text, expected] : signed_cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_i64_text(text), expected);
    }
}

// Each limit is exceeded by exactly one here, so the overflow appears only when the last digit is
// added or subtracted.
TEST(NumberText, NamesTheFirstFaultOfAnInteger) {
    const std::pair<std::string, IntKind> unsigned_cases[] = {
        {"", IntKind::Empty},
        {"+", IntKind::InvalidDigit},
        {"-5", IntKind::InvalidDigit},
        {"-0", IntKind::InvalidDigit},
        {"12a", IntKind::InvalidDigit},
        {" 1", IntKind::InvalidDigit},
        {"1 ", IntKind::InvalidDigit},
        {"++1", IntKind::InvalidDigit},
        {"1.0", IntKind::InvalidDigit},
        {"18446744073709551616", IntKind::PosOverflow},
        // Overflow met before the bad character, and the other way round.
        {"99999999999999999999x", IntKind::PosOverflow},
        {"9x9999999999999999999", IntKind::InvalidDigit},
    };
    for (const auto& [text, kind] : unsigned_cases) {
        SCOPED_TRACE(text);
        const auto value = parse_u64_text(text);
        // An ASSERT rather than an EXPECT, because the next line reads error(), which needs a
        // failed result.
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().kind, kind);
    }
    // A second sign counts as a bad digit. In the last entry the nineteenth nine already passes
    // the minimum, so the "x" is not reached.
    const std::pair<std::string, IntKind> signed_cases[] = {
        {"", IntKind::Empty},
        {"+", IntKind::InvalidDigit},
        {"-", IntKind::InvalidDigit},
        {"-+1", IntKind::InvalidDigit},
        {"12a", IntKind::InvalidDigit},
        {"9223372036854775808", IntKind::PosOverflow},
        {"-9223372036854775809", IntKind::NegOverflow},
        {"-99999999999999999999x", IntKind::NegOverflow},
    };
    for (const auto& [text, kind] : signed_cases) {
        SCOPED_TRACE(text);
        const auto value = parse_i64_text(text);
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().kind, kind);
    }
}

// The printed forms are compared in full, so a change to their wording or spacing shows up here.
TEST(NumberText, PrintsIntegerAndFloatFailures) {
    EXPECT_EQ(ParseIntError{IntKind::Empty}.debug(), "ParseIntError { kind: Empty }");
    EXPECT_EQ(ParseIntError{IntKind::InvalidDigit}.debug(), "ParseIntError { kind: InvalidDigit }");
    EXPECT_EQ(ParseIntError{IntKind::PosOverflow}.debug(), "ParseIntError { kind: PosOverflow }");
    EXPECT_EQ(ParseIntError{IntKind::NegOverflow}.debug(), "ParseIntError { kind: NegOverflow }");
    EXPECT_EQ(ParseFloatError{ParseFloatError::Kind::Empty}.debug(),
              "ParseFloatError { kind: Empty }");
    EXPECT_EQ(ParseFloatError{ParseFloatError::Kind::Invalid}.debug(),
              "ParseFloatError { kind: Invalid }");
}

TEST(NumberText, ReadsFloatsInEveryWrittenForm) {
    const double inf = std::numeric_limits<double>::infinity();
    // In "123456789e302" the exponent alone would fit a double and the mantissa carries it over
    // the limit. "4.9e-324" is the smallest positive double and must not collapse to zero.
    const std::pair<std::string, double> cases[] = {
        {"0", 0.0},
        {"-0", -0.0},
        {"+1.5", 1.5},
        {"-2.25", -2.25},
        {"1.", 1.0},
        {".5", 0.5},
        {"1e3", 1000.0},
        {"1E+3", 1000.0},
        {"2.5e-1", 0.25},
        {"1.e2", 100.0},
        {"0.1", 0.1},
        {"inf", inf},
        {"-Infinity", -inf},
        {"+INF", inf},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"0.000001e-330", 0.0},
        {"123456789e302", inf},
        {"4.9e-324", 4.9e-324},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto value = parse_f64_text(text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, expected);
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own to tell "-0" from "0".
        EXPECT_EQ(std::signbit(*value), std::signbit(expected));
    }
    // A NaN is not equal even to itself, so these texts cannot go into the table above. The sign
    // of "-nan" is left unchecked.
    for (const std::string text : {"nan", "NaN", "-nan"}) {
        SCOPED_TRACE(text);
        const auto value = parse_f64_text(text);
        ASSERT_TRUE(value.has_value());
        EXPECT_TRUE(std::isnan(*value));
    }
}

// Only the empty text has its own kind. The others include spaces at either end, a hexadecimal
// form, digit separators and names one letter away from "inf", "infinity" or "nan".
TEST(NumberText, RefusesWhatIsNotADecimalFloat) {
    EXPECT_EQ(parse_f64_text("").error().kind, ParseFloatError::Kind::Empty);
    for (const std::string text : {"+", "-", ".", "e5", ".e5", "1e", "1e+", "1.2.3", " 1", "1 ",
                                   "0x10", "1,5", "infinit", "nana", "1_000", "--1", "1f"}) {
        SCOPED_TRACE(text);
        const auto value = parse_f64_text(text);
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().kind, ParseFloatError::Kind::Invalid);
    }
}

}  // namespace
}  // namespace quarrix
