// Variable-length integers: 7 bits a byte, low groups first, the last byte marked with 0x80.
//   0 → 80, 127 → FF, 128 → 00 81, 300 → 2C 82, 16384 → 00 00 81, 2^64−1 → 7F×9 81.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/common/io.h"

namespace quarrix {

struct VInt {
    uint64_t value = 0;

    static constexpr size_t MAX_BYTES = 10;

    // Returns the number of bytes written (1 to 10).
    static size_t serialize_into(uint64_t value, std::array<uint8_t, MAX_BYTES>& buffer);
    static void serialize_into_vec(uint64_t value, std::vector<uint8_t>& out);

    friend bool operator==(VInt, VInt) = default;
};

// Writes the value's bytes in one call.
Result<void, IoError> write_vint(uint64_t value, Write& writer);

// Reads bytes until one has bit 7 set. A source that ends first is an invalid-data error,
// "Reach end of buffer while reading VInt", with the bytes consumed.
Result<uint64_t, IoError> read_vint(Read& source);
Result<uint64_t, IoError> read_vint(Bytes& source);

// The bytes of a 32-bit value (1 to 5) packed little-endian into an integer, with their count.
std::pair<uint64_t, size_t> serialize_vint_u32(uint32_t value);

// Reads a value the engine itself wrote into memory; advances `data` past it. Bytes without
// a stop mark within 5 bytes stop the thread: "Corrupted data. Invalid VInt 32".
uint32_t read_u32_vint(Bytes& data);
// The same value, or none (and `data` untouched) where read_u32_vint would stop the thread:
// for checking bytes that may be damaged before the decoders meet them.
std::optional<uint32_t> try_read_u32_vint(Bytes& data);

}  // namespace quarrix
