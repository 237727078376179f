// Order-preserving maps of signed integers and floats onto u64: comparing the mapped values
// (or their big-endian bytes) gives the order of the originals. Terms and fast fields use them.
#pragma once

#include <bit>
#include <cstdint>

namespace quarrix {

inline constexpr uint64_t HIGHEST_BIT = uint64_t{1} << 63;

// Flips the sign bit: the most negative value maps to 0, -1 to 0x7FFF…, 0 to 0x8000….
constexpr uint64_t i64_to_u64(int64_t value) {
    return static_cast<uint64_t>(value) ^ HIGHEST_BIT;
}
constexpr int64_t u64_to_i64(uint64_t value) {
    return static_cast<int64_t>(value ^ HIGHEST_BIT);
}

// Negative floats have every bit inverted, the others only the sign bit set: -0.0 maps just
// below 0.0 (0x7FFF… and 0x8000…), 1.0 to 0xBFF0….
constexpr uint64_t f64_to_u64(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    return (bits & HIGHEST_BIT) != 0 ? ~bits : bits | HIGHEST_BIT;
}
constexpr double u64_to_f64(uint64_t value) {
    return std::bit_cast<double>((value & HIGHEST_BIT) != 0 ? value & ~HIGHEST_BIT : ~value);
}

}  // namespace quarrix
