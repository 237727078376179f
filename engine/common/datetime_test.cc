/*
 * Table-driven checks of parsing, formatting and the conversion from Unix seconds. The tables lean
 * on the edges: offsets, instants before 1970, leap days and leap seconds, years outside four
 * digits, and seconds too large for the type. Each case's input goes into the failure trace.
 */
#include "engine/common/datetime.h"

#include <string>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

TEST(DateTimeTest, ParsesRfc3339AndConvertsToUtc) {
    struct Case {
        // The expected instant is split into whole seconds and a microsecond part from 0 to
        // 999999, which pins down how times before the epoch are rounded.
        std::string text;
        int64_t secs;
        int64_t micros_of_second;
    };
    const Case cases[] = {
        {"2022-01-01T00:00:00Z", 1640995200, 0},
        {"2022-01-01T01:30:00+01:30", 1640995200, 0},
        {"2021-12-31T19:00:00-05:00", 1640995200, 0},
        {"2022-01-01T00:00:00-00:00", 1640995200, 0},
        {"2022-01-01t00:00:00z", 1640995200, 0},
        {"1970-01-01T00:00:00.900Z", 0, 900000},
        {"1970-01-01T00:00:00.1234567Z", 0, 123456},
        // Before the epoch the whole seconds round down, the fraction stays positive.
        {"1969-12-31T23:59:59.5Z", -1, 500000},
        {"0000-03-01T00:00:00Z", -62162035200, 0},
        {"9999-12-31T23:59:59Z", 253402300799, 0},
        {"2024-02-29T12:00:00Z", 1709208000, 0},
        {"2016-12-31T23:59:60Z", 1483228799, 999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = parse_rfc3339(c.text);
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(timestamp_secs(*date), c.secs);
        // Subtracting the instant of the whole seconds leaves just the fraction.
        EXPECT_EQ((*date - *datetime_from_timestamp_secs(c.secs)).count(), c.micros_of_second);
    }
}

TEST(DateTimeTest, RefusesWhatIsNotAnRfc3339DateTime) {
    // Most entries are a valid text with one thing changed, so each aims at one check:
    // "20220-01-01" has a digit where the first hyphen is due, "+0100" lacks the colon, and "Zx"
    // parses fully but leaves a character over.
    const std::string cases[] = {
        "",
        "2022-01-01",
        "2022-01-01T00:00:00",
        "2022-1-01T00:00:00Z",
        "20220-01-01T00:00:00Z",
        "2022-01-01 00:00:00Z",
        "2022-02-29T00:00:00Z",
        "2022-13-01T00:00:00Z",
        "2022-00-10T00:00:00Z",
        "2022-01-01T24:00:00Z",
        "2022-01-01T00:60:00Z",
        "2022-01-01T00:00:61Z",
        "2022-01-01T00:00:00.Z",
        "2022-01-01T00:00:00+0100",
        "2022-01-01T00:00:00+24:00",
        "2022-01-01T00:00:00Zx",
        " 2022-01-01T00:00:00Z",
        "hello",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_rfc3339(text).has_value());
    }
}

TEST(DateTimeTest, FormatsBackToRfc3339) {
    const std::pair<std::string, std::string> cases[] = {
        {"2022-01-01T01:00:00+01:00", "2022-01-01T00:00:00Z"},
        {"1970-01-01T00:00:00.900Z", "1970-01-01T00:00:00.9Z"},
        {"1969-12-31T23:59:59.000001Z", "1969-12-31T23:59:59.000001Z"},
    };
    for (const auto& [text, formatted] : cases) {
        SCOPED_TRACE(text);
        // Every text in this table must parse, since the result is dereferenced unchecked.
        EXPECT_EQ(format_rfc3339(*parse_rfc3339(text)), formatted);
    }
}

// Stored dates come from whole seconds, which reach far beyond the years RFC 3339 can write;
// their text must still read as a date, and tell one year from another.
TEST(DateTimeTest, FormatsYearsBeyondFourDigits) {
    // The minus sign counts toward the four characters, so year -1 prints as "-001". 253402300800
    // is one second past the end of year 9999, and adding 86399 moves a midnight to the last
    // second of its day.
    const std::pair<int64_t, std::string> cases[] = {
        {-62167219200, "0000-01-01T00:00:00Z"},
        {-62198755200, "-001-01-01T00:00:00Z"},
        {253402300800, "10000-01-01T00:00:00Z"},
        {3093533078400, "100000-02-29T00:00:00Z"},
        {-3217830883200 + 86399, "-100000-12-31T23:59:59Z"},
    };
    for (const auto& [secs, formatted] : cases) {
        SCOPED_TRACE(secs);
        EXPECT_EQ(format_rfc3339(*datetime_from_timestamp_secs(secs)), formatted);
    }
}

TEST(DateTimeTest, TimestampsOutsideTheTypeAreRefused) {
    // The limit is about 9.22 million million seconds, so this value lies just inside it and must
    // survive the round trip.
    EXPECT_EQ(timestamp_secs(*datetime_from_timestamp_secs(-9'000'000'000'000)),
              -9'000'000'000'000);
    // Both ends of int64_t are tried because the range check has a separate comparison for each
    // sign.
    EXPECT_FALSE(datetime_from_timestamp_secs(std::numeric_limits<int64_t>::max()).has_value());
    EXPECT_FALSE(datetime_from_timestamp_secs(std::numeric_limits<int64_t>::min()).has_value());
}

}  // namespace
}  // namespace quarrix
