// Integer–float conversions with results fixed bit for bit: the fast-field codecs store
// values relative to lines computed in 32-bit floats, so a reader must reproduce exactly the
// floats the writer saw. Conversions into integers saturate, and NaN becomes 0, where a plain
// C++ cast would be undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace quarrix {

// Rounds to nearest, ties to even (g++ rounds unsigned 64-bit conversions correctly, also
// from 2^63 up, where the hardware's signed conversion cannot be used directly).
inline float u64_as_f32(uint64_t value) {
    return static_cast<float>(value);
}
inline double u64_as_f64(uint64_t value) {
    return static_cast<double>(value);
}
inline float f64_as_f32(double value) {
    return static_cast<float>(value);
}

// Truncates toward zero; NaN and everything below 1 give 0, 2^64 and above give 2^64 − 1.
inline uint64_t f32_as_u64(float value) {
    if (std::isnan(value) || value <= 0.0f) {
        return 0;
    }
    if (value >= 18446744073709551616.0f) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(value);
}

// Truncates toward zero; NaN gives 0, values beyond the signed range the nearer limit.
inline int64_t f32_as_i64(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9223372036854775808.0f) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -9223372036854775808.0f) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

}  // namespace quarrix
