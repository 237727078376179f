#include "engine/common/datetime.h"

#include <limits>

#include <date/date.h>
#include <fmt/format.h>

namespace quarrix {

namespace {

using std::chrono::microseconds;

// Reads exactly `count` ASCII digits at `pos`, advancing it.
std::optional<int> read_digits(std::string_view text, size_t& pos, size_t count) {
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

}  // namespace

int64_t timestamp_secs(DateTime date) {
    return date::floor<std::chrono::seconds>(date).time_since_epoch().count();
}

std::optional<DateTime> datetime_from_timestamp_secs(int64_t secs) {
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
    const date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                   date::day{static_cast<unsigned>(*day)}};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    int seconds = *second;
    if (seconds == 60) {
        seconds = 59;
        micros = 999'999;
    }
    return DateTime(date::sys_days(ymd)) + std::chrono::hours(*hour) +
           std::chrono::minutes(*minute - offset_minutes) + std::chrono::seconds(seconds) +
           microseconds(micros);
}

std::string format_rfc3339(DateTime date) {
    const auto whole = date::floor<std::chrono::seconds>(date);
    std::string text = date::format("%FT%T", whole);
    int64_t micros = (date - whole).count();
    if (micros != 0) {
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
