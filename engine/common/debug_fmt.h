// The debug forms that the engine's error and query texts embed: quoted, escaped strings,
// optional values, and floats that always show they are floats ("1.0", "0.5", "1e20").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarrix {

// The text in double quotes, with \" \\ \n \r \t \0 and \u{..} for other control characters
// and for invalid UTF-8 bytes replaced by U+FFFD; printable characters as they are.
std::string debug_str(std::string_view text);

// "None", or "Some(" + the value's debug form + ")".
template <class T, class F>
std::string debug_opt(const std::optional<T>& value, F&& debug) {
    if (!value) {
        return "None";
    }
    return "Some(" + debug(*value) + ")";
}
inline std::string debug_opt_str(const std::optional<std::string>& value) {
    return debug_opt(value, [](const std::string& s) { return debug_str(s); });
}

// Bytes as a list of decimal values: "[1, 2, 255]".
std::string debug_bytes(std::span<const uint8_t> bytes);

// Shortest text that reads back to the same value. Debug form: fixed notation with at least
// one decimal ("1.0", "-0.0", "0.001") when 1e-4 <= |x| < 1e16, otherwise exponent form
// ("1e20", "1.5e-7"); "inf", "-inf", "NaN".
std::string debug_f32(float value);
std::string debug_f64(double value);
// Display form: fixed notation without a forced decimal ("1", "0.5", "100000000000000000000").
std::string display_f32(float value);
std::string display_f64(double value);

}  // namespace quarrix
