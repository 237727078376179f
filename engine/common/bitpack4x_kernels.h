// Kernels of the four-lane 128-value block. Value i is slot i / 4 of lane i % 4; each lane packs
// its 32 slots of b bits least significant bit first into b 32-bit words, and word w of lane L
// is the little-endian u32 at byte 16·w + 4·L, so a block is 16·b bytes:
//
//   bytes  0..15: word 0 of lanes 0 1 2 3 | bytes 16..31: word 1 of lanes 0 1 2 3 | ...
//
// A four-wide vector register then holds word w of all lanes, which is what the vector kernels
// exploit. The scalar kernels are the reference the vector ones are tested against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarrix::bitpack4x {

inline constexpr size_t BLOCK_LEN = 128;

// Packed size of one block at a width from 0 to 32.
constexpr size_t packed_len(uint8_t width) {
    return 16 * static_cast<size_t>(width);
}

namespace scalar {

// Significant bits of the OR of 128 values: the smallest width that holds them all.
uint8_t num_bits(const uint32_t* values);
// out[i] = values[i] − values[i − 1], out[0] = values[0] − initial, wrapping.
void deltas(const uint32_t* values, uint32_t initial, uint32_t* out);
// Writes packed_len(width) bytes; bits of a value above the width are dropped.
void pack(uint8_t width, const uint32_t* values, uint8_t* out);
// Reads packed_len(width) bytes into 128 values.
void unpack(uint8_t width, const uint8_t* in, uint32_t* out);
// unpack, then a running sum of the values starting from `initial`.
void unpack_delta(uint8_t width, const uint8_t* in, uint32_t initial, uint32_t* out);

}  // namespace scalar

#if defined(__SSE2__)
#define QX_HAVE_BITPACK4X_SSE2 1
namespace sse2 {

uint8_t num_bits(const uint32_t* values);
void deltas(const uint32_t* values, uint32_t initial, uint32_t* out);
void pack(uint8_t width, const uint32_t* values, uint8_t* out);
void unpack(uint8_t width, const uint8_t* in, uint32_t* out);
void unpack_delta(uint8_t width, const uint8_t* in, uint32_t initial, uint32_t* out);

}  // namespace sse2
#endif

}  // namespace quarrix::bitpack4x
