/*
 * Converts between DateTime, whole Unix seconds and RFC 3339 text. Parsing walks the text once
 * with a shared position that the small readers advance, checks the ranges, and only then builds
 * the UTC instant. Formatting splits an instant into day, time of day and microseconds, rounding
 * down at each step so that instants before 1970 split the same way, and uses its own calendar
 * arithmetic for the date.
 */
#include "engine/common/datetime.h"

#include <limits>

#include <fmt/format.h>

namespace quarrix {

namespace {

using std::chrono::microseconds;

// Reads exactly `count` ASCII digits at `pos`, advancing it.
std::optional<int> read_digits(std::string_view text, size_t& pos, size_t count) {
    // The position moves only when all digits were read. The count is exact, so "1-" fails where a
    // two-digit month is due.
    if (pos + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

// Leaves the position alone on a mismatch, so callers can try one character after another, as with
// 'T' and 't'.
bool read_char(std::string_view text, size_t& pos, char expected) {
    if (pos < text.size() && text[pos] == expected) {
        ++pos;
        return true;
    }
    return false;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a day count from 1970-01-01, in 64 bits: the calendar types
// of <chrono> keep the year in 16 bits, and a DateTime reaches some 292,000 years.
CivilDate civil_from_days(int64_t days) {
    days += 719468;  // From 0000-03-01, so that a leap day ends its year.
    // The calendar repeats every 146097 days, or 400 years. Integer division rounds toward zero,
    // so negative counts are shifted first: day -1 gives -146097 / 146097 = -1, not 0.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last term keeps the era's final day in
    // its year: for day 146096, (146096 - 100 + 4 - 1) / 365 is 399, where 400 would be out of
    // range.
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // From March on, month lengths repeat in groups of five that total 153 days. Day 306 gives
    // (1530 + 2) / 153 = 10, which is January, and the next line gives day 1.
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0.
    const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const auto month =
        static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    // January and February belong to the year that began the March before, hence the extra 1. Day
    // 0 has era 4 and year 369 in it: 369 + 1600 + 1 = 1970.
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

int64_t timestamp_secs(DateTime date) {
    return std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
}

std::optional<DateTime> datetime_from_timestamp_secs(int64_t secs) {
    // The conversion below multiplies by a million, which would overflow beyond this limit.
    constexpr int64_t LIMIT = std::numeric_limits<int64_t>::max() / 1'000'000;
    if (secs > LIMIT || secs < -LIMIT) {
        return std::nullopt;
    }
    return DateTime(std::chrono::seconds(secs));
}

std::optional<DateTime> parse_rfc3339(std::string_view text) {
    size_t pos = 0;
    const auto year = read_digits(text, pos, 4);
    if (!year || !read_char(text, pos, '-')) {
        return std::nullopt;
    }
    const auto month = read_digits(text, pos, 2);
    if (!month || !read_char(text, pos, '-')) {
        return std::nullopt;
    }
    const auto day = read_digits(text, pos, 2);
    if (!day || !(read_char(text, pos, 'T') || read_char(text, pos, 't'))) {
        return std::nullopt;
    }
    const auto hour = read_digits(text, pos, 2);
    if (!hour || !read_char(text, pos, ':')) {
        return std::nullopt;
    }
    const auto minute = read_digits(text, pos, 2);
    if (!minute || !read_char(text, pos, ':')) {
        return std::nullopt;
    }
    const auto second = read_digits(text, pos, 2);
    if (!second || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    int64_t micros = 0;
    if (read_char(text, pos, '.')) {
        const size_t first = pos;
        // The scale reaches 0 after six digits, so later ones are still consumed but add nothing:
        // ".9" gives 900000 and ".1234567" gives 123456.
        for (int64_t scale = 100'000; pos < text.size() && is_digit(text[pos]); ++pos) {
            micros += (text[pos] - '0') * scale;
            scale /= 10;
        }
        if (pos == first) {
            return std::nullopt;
        }
    }
    int offset_minutes = 0;
    if (read_char(text, pos, 'Z') || read_char(text, pos, 'z')) {
        // UTC.
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        const auto offset_hours = read_digits(text, pos, 2);
        if (!offset_hours || !read_char(text, pos, ':')) {
            return std::nullopt;
        }
        const auto offset_mins = read_digits(text, pos, 2);
        if (!offset_mins || *offset_hours > 23 || *offset_mins > 59) {
            return std::nullopt;
        }
        offset_minutes = sign * (*offset_hours * 60 + *offset_mins);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    const std::chrono::year_month_day ymd{std::chrono::year{*year},
                                          std::chrono::month{static_cast<unsigned>(*month)},
                                          std::chrono::day{static_cast<unsigned>(*day)}};
    // Catches a month of 00 or 13 as well as days the month lacks, such as 29 February 2022.
    if (!ymd.ok()) {
        return std::nullopt;
    }
    int seconds = *second;
    // Any fraction given with :60 is replaced too, so the result stays before the next minute.
    if (seconds == 60) {
        seconds = 59;
        micros = 999'999;
    }
    // The offset is subtracted to reach UTC: 19:00 at -05:00 has an offset of -300 minutes, and
    // adding 300 lands on 00:00 of the next day.
    return DateTime(std::chrono::sys_days(ymd)) + std::chrono::hours(*hour) +
           std::chrono::minutes(*minute - offset_minutes) + std::chrono::seconds(seconds) +
           microseconds(micros);
}

std::string format_rfc3339(DateTime date) {
    using std::chrono::seconds;
    // Rounding down keeps the remainder from being negative: half a second before the epoch
    // becomes second -1 plus 500000 microseconds.
    const auto whole = std::chrono::floor<seconds>(date);
    const auto midnight = std::chrono::floor<std::chrono::days>(whole);
    const CivilDate civil = civil_from_days(midnight.time_since_epoch().count());
    const std::chrono::hh_mm_ss time{whole - midnight};
    // Four characters at least for the year, a minus sign among them.
    std::string text =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", civil.year, civil.month, civil.day,
                    time.hours().count(), time.minutes().count(), time.seconds().count());
    int64_t micros = (date - whole).count();
    if (micros != 0) {
        // Zero padding keeps the place value, so 1 microsecond reads "000001" while 900000 is
        // trimmed to "9". The loop ends because a nonzero count has a nonzero digit.
        std::string fraction = fmt::format("{:06}", micros);
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
        text += "." + fraction;
    }
    text += "Z";
    return text;
}

}  // namespace quarrix
