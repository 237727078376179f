// The engine's UTC date-time and its RFC 3339 text form. Terms, stored values and fast fields
// keep whole seconds since the Unix epoch; the type itself keeps microseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarrix {

// Microseconds rather than nanoseconds so that every RFC 3339 year (0000 to 9999) fits.
using DateTime = std::chrono::sys_time<std::chrono::microseconds>;

// Whole seconds since 1970-01-01T00:00:00Z, rounded toward negative infinity (the fraction of
// a second is dropped from the time of day, so 1969-12-31T23:59:59.5Z gives -1).
int64_t timestamp_secs(DateTime date);

// None when the seconds lie outside what DateTime can hold (about ±292,000 years).
std::optional<DateTime> datetime_from_timestamp_secs(int64_t secs);

// An RFC 3339 date-time: YYYY-MM-DD, "T", hh:mm:ss, an optional fraction of one or more
// digits (kept to the microsecond, the rest cut off), then "Z" or an offset ±hh:mm; "t" and
// "z" are accepted as well. The instant is converted to UTC. None for any other text, a
// calendar date that does not exist, or a field out of range; a leap second (:60) reads as the
// last microsecond of its minute.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// "2022-01-01T00:00:00Z", with the fraction ("00:00:00.9Z") only when it is not zero.
std::string format_rfc3339(DateTime date);

}  // namespace quarrix
