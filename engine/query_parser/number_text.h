// Numbers as query texts write them: whole decimal texts only, no spaces, no overflow, with
// failures that say which rule the text broke.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/result.h"

namespace quarrix {

struct ParseIntError {
    enum class Kind : uint8_t {
        Empty,
        // A character other than a decimal digit, a sign where none is allowed, a lone sign.
        InvalidDigit,
        PosOverflow,
        NegOverflow,
    };

    Kind kind = Kind::Empty;

    // "ParseIntError { kind: InvalidDigit }".
    std::string debug() const;
    friend bool operator==(const ParseIntError&, const ParseIntError&) = default;
};

struct ParseFloatError {
    enum class Kind : uint8_t { Empty, Invalid };

    Kind kind = Kind::Empty;

    // "ParseFloatError { kind: Invalid }".
    std::string debug() const;
    friend bool operator==(const ParseFloatError&, const ParseFloatError&) = default;
};

// Decimal digits after an optional "+". Read from the left: the first fault met (a bad
// character or the overflow) is the one reported.
Result<uint64_t, ParseIntError> parse_u64_text(std::string_view text);
// Decimal digits after an optional "+" or "-", as parse_u64_text.
Result<int64_t, ParseIntError> parse_i64_text(std::string_view text);
// An optional sign, then digits with an optional "." and fraction (one digit at least, on
// either side of the point), then an optional exponent ("e" or "E", an optional sign,
// digits); or "inf", "infinity" or "nan" in any case after an optional sign. Rounded to the
// nearest double; beyond the range of doubles it is an infinity, below it a zero.
Result<double, ParseFloatError> parse_f64_text(std::string_view text);

}  // namespace quarrix
