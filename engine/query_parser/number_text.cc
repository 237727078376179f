/*
 * Reads a whole text as a u64, i64 or f64, or returns an error value that can print itself. The
 * integer readers take off the sign and share one digit loop that checks for overflow at each
 * step. The float reader deals with the sign and the named values first, checks the written form,
 * and only then calls std::from_chars. When that call reports a value out of range, the decimal
 * text itself decides between infinity and zero.
 */
#include "engine/query_parser/number_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quarrix {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Only `a` is folded, so `b` has to be passed in lower case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast matters: std::tolower is undefined for negative values other than EOF, which a
        // plain char can hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) {
            return false;
        }
    }
    return true;
}

// Accumulates digits towards the sign's side, so that the most negative value, whose
// magnitude has no positive counterpart, reads without overflowing.
template <class Int>
Result<Int, ParseIntError> accumulate_digits(std::string_view digits, bool negative) {
    if (digits.empty()) {
        // This is the lone sign: the callers answer an empty text themselves before they strip
        // anything.
        return Err{ParseIntError{ParseIntError::Kind::InvalidDigit}};
    }
    Int value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) {
            return Err{ParseIntError{ParseIntError::Kind::InvalidDigit}};
        }
        const Int digit = static_cast<Int>(c - '0');
        if (negative) {
            // For "-9223372036854775808" the value before the last digit is -922337203685477580;
            // times ten, minus 8, it lands exactly on the minimum.
            if (__builtin_mul_overflow(value, Int{10}, &value) ||
                __builtin_sub_overflow(value, digit, &value)) {
                return Err{ParseIntError{ParseIntError::Kind::NegOverflow}};
            }
        } else if (__builtin_mul_overflow(value, Int{10}, &value) ||
                   __builtin_add_overflow(value, digit, &value)) {
            return Err{ParseIntError{ParseIntError::Kind::PosOverflow}};
        }
    }
    return value;
}

// Whether the decimal mantissa and exponent of a text that std::from_chars found out of range
// lie above the largest double (else below the smallest).
bool out_of_range_is_large(std::string_view number) {
    // The text has already passed is_decimal_float, so it has no leading sign, and only an
    // optional sign and digits follow the exponent letter.
    const size_t exponent_at = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, exponent_at);
    int64_t exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view text = number.substr(exponent_at + 1);
        const bool negative = !text.empty() && text.front() == '-';
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            text.remove_prefix(1);
        }
        // Saturate: an exponent this long decides the direction by its sign alone.
        for (const char c : text) {
            // The cap also keeps the next multiplication by ten well inside int64_t.
            exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // The position of the first non-zero digit relative to the decimal point.
    const size_t point = mantissa.find('.');
    const size_t integer_digits = point == std::string_view::npos ? mantissa.size() : point;
    // "123456789e302" has magnitude 9 and sum 311, so it is large. "0.000001e-330" starts at 1,
    // loses one for each of six zeros to reach -5, and sums to -335, so it is small.
    int64_t magnitude = static_cast<int64_t>(integer_digits);
    for (const char c : mantissa) {
        if (c == '.') {
            continue;
        }
        if (c != '0') {
            break;
        }
        --magnitude;
    }
    // Zero is a sufficient dividing line because the text is known to be out of range, which puts
    // the sum far to one side or the other.
    return magnitude + exponent > 0;
}

bool is_decimal_float(std::string_view text) {
    size_t i = 0;
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point are counted together, so "1." and ".5" pass while "." and
    // ".e5" do not.
    if (digits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const size_t exponent_start = i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
        }
        if (i == exponent_start) {
            return false;
        }
    }
    // Anything left unread, such as the second point of "1.2.3", refuses the text.
    return i == text.size();
}

}  // namespace

std::string ParseIntError::debug() const {
    switch (kind) {
        case Kind::Empty:
            return "ParseIntError { kind: Empty }";
        case Kind::InvalidDigit:
            return "ParseIntError { kind: InvalidDigit }";
        case Kind::PosOverflow:
            return "ParseIntError { kind: PosOverflow }";
        case Kind::NegOverflow:
            return "ParseIntError { kind: NegOverflow }";
    }
    // Reached only if `kind` holds a value outside its enumerators.
    return "ParseIntError { kind: Empty }";
}

std::string ParseFloatError::debug() const {
    return kind == Kind::Empty ? "ParseFloatError { kind: Empty }"
                               : "ParseFloatError { kind: Invalid }";
}

Result<uint64_t, ParseIntError> parse_u64_text(std::string_view text) {
    if (text.empty()) {
        return Err{ParseIntError{ParseIntError::Kind::Empty}};
    }
    // Only a plus is stripped; a minus stays in the text and fails as a bad digit, even in "-0".
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    return accumulate_digits<uint64_t>(text, false);
}

Result<int64_t, ParseIntError> parse_i64_text(std::string_view text) {
    if (text.empty()) {
        return Err{ParseIntError{ParseIntError::Kind::Empty}};
    }
    // Taken before the sign is removed, because it selects the direction of accumulation and the
    // overflow kind.
    const bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-') {
        text.remove_prefix(1);
    }
    return accumulate_digits<int64_t>(text, negative);
}

Result<double, ParseFloatError> parse_f64_text(std::string_view text) {
    if (text.empty()) {
        return Err{ParseFloatError{ParseFloatError::Kind::Empty}};
    }
    const bool negative = text.front() == '-';
    std::string_view unsigned_text = text;
    if (text.front() == '+' || text.front() == '-') {
        unsigned_text.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_ascii_case(unsigned_text, "inf") ||
        equals_ignoring_ascii_case(unsigned_text, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_ascii_case(unsigned_text, "nan")) {
        // copysign sets the sign bit directly, as the sign of a NaN that comes out of a
        // multiplication is not something to rely on.
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    }
    // This must come before std::from_chars, which takes a minus of its own and would accept the
    // "-1" left over from "--1".
    if (!is_decimal_float(unsigned_text)) {
        return Err{ParseFloatError{ParseFloatError::Kind::Invalid}};
    }
    double value = 0.0;
    const char* const end = unsigned_text.data() + unsigned_text.size();
    const auto [ptr, ec] = std::from_chars(unsigned_text.data(), end, value);
    // std::from_chars leaves `value` untouched here and does not say which end of the range was
    // passed.
    if (ec == std::errc::result_out_of_range) {
        value =
            out_of_range_is_large(unsigned_text) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != end) {
        return Err{ParseFloatError{ParseFloatError::Kind::Invalid}};
    }
    // Applying the sign last also covers the edge results: "-0" gives -0.0 and "-1e400" gives
    // negative infinity.
    return sign * value;
}

}  // namespace quarrix
