/*
 * Renders strings, byte lists and floats as text. A float goes through float_text to
 * shortest_decimal, which reduces fmt's output to bare digits and an exponent, and then either to
 * fixed_from_decimal or into exponent form assembled in place. Strings are walked from front to
 * back, with utf8_sequence_length deciding how many bytes to copy unchanged. No state is kept
 * between calls.
 */
#include "engine/common/debug_fmt.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace quarrix {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes there are not one.
size_t utf8_sequence_length(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    // Reads without a bounds check, so `i` must be below s.size().
    const uint8_t b0 = byte(i);
    size_t len = 0;
    uint32_t min = 0;
    if (b0 < 0x80) {
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads all the continuation bytes without checking the end
    // again.
    if (i + len > s.size()) {
        return 0;
    }
    // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for lengths 2, 3 and 4. E4 B8 AD
    // starts with 4 and grows to 0x138, then 0x4E2D.
    uint32_t cp = b0 & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, which belongs in one byte. Surrogates and
    // values past U+10FFFF are not characters either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

// Shortest round-trip digits and decimal exponent: value = 0.d1d2d3... × 10^exponent.
struct Decimal {
    std::string digits;
    int exponent;
};

template <class F>
Decimal shortest_decimal(F value) {
    // fmt's "{}" prints the shortest text that reads back to the value, in fixed or exponent
    // notation ("0.1", "1e+20", "3.4028235e+38"); normalise it to digits and an exponent.
    const std::string text = fmt::format("{}", value);
    const size_t e = text.find('e');
    const std::string mantissa = text.substr(0, e);
    const int exp10 = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
    const size_t point = mantissa.find('.');
    const int int_digits = static_cast<int>(point == std::string::npos ? mantissa.size() : point);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    size_t leading = 0;
    while (leading + 1 < digits.size() && digits[leading] == '0') {
        ++leading;
    }
    digits.erase(0, leading);
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    return Decimal{digits, int_digits - static_cast<int>(leading) + exp10};
}

// Places the point by exponent: {"123", -2} gives "0.00123", {"12325", 3} gives "123.25", and
// {"1", 21} gives 1 followed by 20 zeros.
std::string fixed_from_decimal(const Decimal& d) {
    if (d.exponent <= 0) {
        return "0." + std::string(static_cast<size_t>(-d.exponent), '0') + d.digits;
    }
    const size_t point = static_cast<size_t>(d.exponent);
    if (d.digits.size() <= point) {
        return d.digits + std::string(point - d.digits.size(), '0');
    }
    return d.digits.substr(0, point) + "." + d.digits.substr(point);
}

template <class F>
std::string float_text(F value, bool debug) {
    // Tested before the sign is taken, so a NaN with its sign bit set still prints without a
    // minus.
    if (std::isnan(value)) {
        return "NaN";
    }
    std::string sign = std::signbit(value) ? "-" : "";
    if (std::isinf(value)) {
        return sign + "inf";
    }
    // Zero lies below the 1e-4 limit and would otherwise come out as "0e0" in debug form.
    if (value == 0) {
        return sign + (debug ? "0.0" : "0");
    }
    const F magnitude = std::fabs(value);
    Decimal d = shortest_decimal(magnitude);
    if (debug && (magnitude < F(1e-4) || magnitude >= F(1e16))) {
        std::string out = sign + d.digits.substr(0, 1);
        if (d.digits.size() > 1) {
            out += "." + d.digits.substr(1);
        }
        // One less than d.exponent, because the point moves from before the first digit to after
        // it: 1.5e-7 is held as "15" with exponent -6.
        return out + "e" + std::to_string(d.exponent - 1);
    }
    std::string fixed = fixed_from_decimal(d);
    if (debug && fixed.find('.') == std::string::npos) {
        fixed += ".0";
    }
    return sign + fixed;
}

}  // namespace

std::string debug_str(std::string_view text) {
    std::string out = "\"";
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\0':
                out += "\\0";
                ++i;
                continue;
            default:
                break;
        }
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", b);
            ++i;
            continue;
        }
        const size_t len = utf8_sequence_length(text, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Skips a single byte, so scanning resumes at the very next one; a text ending in the
            // cut-off sequence E4 B8 yields two replacement characters.
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    out += "\"";
    return out;
}

std::string debug_bytes(std::span<const uint8_t> bytes) {
    return fmt::format("[{}]", fmt::join(bytes, ", "));
}

// Stays in float throughout: widened to double, 0.1f would print the extra digits of its double
// value instead of "0.1".
std::string debug_f32(float value) {
    return float_text(value, true);
}

std::string debug_f64(double value) {
    return float_text(value, true);
}

std::string display_f32(float value) {
    return float_text(value, false);
}

std::string display_f64(double value) {
    return float_text(value, false);
}

}  // namespace quarrix
