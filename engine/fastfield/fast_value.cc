/*
 * Maps numeric and date values to the u64 form held in the columns, and turns a stored date back
 * into a DateTime.
 */
#include "engine/fastfield/fast_value.h"

#include <variant>

#include <fmt/format.h>

#include "engine/core/error.h"

namespace quarrix {

std::string_view fast_type_name(FastType type) {
    switch (type) {
        case FastType::I64:
            return "I64";
        case FastType::U64:
            return "U64";
        case FastType::F64:
            return "F64";
        case FastType::Date:
            return "Date";
    }
    // Reached only if the value is none of the enumerators.
    return "?";
}

Result<uint64_t> value_to_u64(const Value& value) {
    if (const auto u64 = value.as_u64()) {
        return *u64;
    }
    if (const auto i64 = value.as_i64()) {
        return i64_to_u64(*i64);
    }
    if (const auto f64 = value.as_f64()) {
        return f64_to_u64(*f64);
    }
    if (const auto date = value.as_date()) {
        // Dates are stored in whole seconds, so fractions do not survive a round trip.
        return i64_to_u64(timestamp_secs(*date));
    }
    return Err{QuarrixError::invalid_argument(
        fmt::format("Expected a u64/i64/f64 field, got {} ", value.debug()))};
}

// A stored number of seconds can lie outside the range of DateTime. It is then clamped to the
// nearer end, by its sign, so reading a column always gives a date.
DateTime FastValue<DateTime>::from_u64(uint64_t value) {
    const int64_t secs = u64_to_i64(value);
    if (const auto date = datetime_from_timestamp_secs(secs)) {
        return *date;
    }
    return secs < 0 ? DateTime::min() : DateTime::max();
}

}  // namespace quarrix
