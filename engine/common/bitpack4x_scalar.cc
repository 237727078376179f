// Scalar kernels of the four-lane block: one routine per width, unrolled at compile time so that
// every shift and word index is a constant.
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/common/bitpack4x_kernels.h"
#include "engine/common/panic.h"

namespace quarrix::bitpack4x::scalar {

namespace {

// Goes through memcpy because a packed block carries no alignment promise, so `at` may be an
// address that a uint32_t must not be read from directly.
uint32_t load_le(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof(word));
    if constexpr (std::endian::native == std::endian::big) {
        word = std::byteswap(word);
    }
    return word;
}

void store_le(uint8_t* at, uint32_t word) {
    if constexpr (std::endian::native == std::endian::big) {
        word = std::byteswap(word);
    }
    std::memcpy(at, &word, sizeof(word));
}

// Width 32 has its own case because shifting a 32-bit value by 32 is undefined.
template <unsigned B>
constexpr uint32_t MASK = B == 32 ? ~uint32_t{0} : (uint32_t{1} << B) - 1;

// Slot S of one lane: bits S·B … S·B + B − 1 of the lane's stream.
template <unsigned B, unsigned S>
void pack_slot(const uint32_t* values, unsigned lane, uint8_t* out, uint32_t& word) {
    constexpr unsigned BIT = S * B;
    constexpr unsigned WORD = BIT / 32;
    constexpr unsigned SHIFT = BIT % 32;
    const uint32_t value = values[4 * S + lane] & MASK<B>;
    // A plain OR is enough: the bits of `word` from SHIFT upward are still zero, since earlier
    // slots filled only those below.
    word |= value << SHIFT;
    // The slot reaches the end of the word, so the word is complete. With B = 5, slot 6 starts at
    // bit 30: its low 2 bits finish word 0 and its high 3 bits open word 1. Slot 31 ends at bit
    // 32·B, a word boundary, so no bits are left over after the last slot.
    if constexpr (SHIFT + B >= 32) {
        store_le(out + 16 * WORD + 4 * lane, word);
        if constexpr (SHIFT + B > 32) {
            word = value >> (32 - SHIFT);
        } else {
            word = 0;
        }
    }
}

template <unsigned B, unsigned S>
void unpack_slot(const uint8_t* in, unsigned lane, uint32_t* out) {
    constexpr unsigned BIT = S * B;
    constexpr unsigned WORD = BIT / 32;
    constexpr unsigned SHIFT = BIT % 32;
    uint32_t value = load_le(in + 16 * WORD + 4 * lane) >> SHIFT;
    // Strictly greater: a slot that ends exactly on the boundary needs nothing from the next word,
    // and for slot 31 that word would lie past the block. SHIFT is at least 1 here, so the left
    // shift stays below 32.
    if constexpr (SHIFT + B > 32) {
        value |= load_le(in + 16 * (WORD + 1) + 4 * lane) << (32 - SHIFT);
    }
    out[4 * S + lane] = value & MASK<B>;
}

// Packs one lane after the other. The comma fold runs the slots in ascending order, which
// pack_slot relies on because `word` carries the unfinished bits from one slot to the next.
template <unsigned B>
void pack_width(const uint32_t* values, uint8_t* out) {
    for (unsigned lane = 0; lane < 4; ++lane) {
        uint32_t word = 0;
        [&]<unsigned... S>(std::integer_sequence<unsigned, S...>) {
            (pack_slot<B, S>(values, lane, out, word), ...);
        }
        (std::make_integer_sequence<unsigned, 32>{});
    }
}

template <unsigned B>
void unpack_width(const uint8_t* in, uint32_t* out) {
    for (unsigned lane = 0; lane < 4; ++lane) {
        [&]<unsigned... S>(std::integer_sequence<unsigned, S...>) {
            (unpack_slot<B, S>(in, lane, out), ...);
        }
        (std::make_integer_sequence<unsigned, 32>{});
    }
}

template <>
void pack_width<0>(const uint32_t*, uint8_t*) {}

// Width 0 has an empty input, whereas the general template would still load word 0 of each lane.
template <>
void unpack_width<0>(const uint8_t*, uint32_t* out) {
    std::memset(out, 0, BLOCK_LEN * sizeof(uint32_t));
}

using PackFn = void (*)(const uint32_t*, uint8_t*);
using UnpackFn = void (*)(const uint8_t*, uint32_t*);

// Entry B is the routine for width B, 0 to 32 inclusive, hence 33 entries.
constexpr auto PACK = []<unsigned... B>(std::integer_sequence<unsigned, B...>) {
    return std::array<PackFn, sizeof...(B)>{&pack_width<B>...};
}
(std::make_integer_sequence<unsigned, 33>{});

constexpr auto UNPACK = []<unsigned... B>(std::integer_sequence<unsigned, B...>) {
    return std::array<UnpackFn, sizeof...(B)>{&unpack_width<B>...};
}
(std::make_integer_sequence<unsigned, 33>{});

// Must run before a table is indexed, since std::array's operator[] does not promise a bounds
// check.
void check_width(uint8_t width) {
    QX_CHECK(width <= 32, "bit width of a 128-value block above 32");
}

}  // namespace

uint8_t num_bits(const uint32_t* values) {
    uint32_t all = 0;
    for (size_t i = 0; i < BLOCK_LEN; ++i) {
        all |= values[i];
    }
    return static_cast<uint8_t>(32 - std::countl_zero(all));
}

// `out` must not be `values`: values[i] is read again after out[i] has been written.
void deltas(const uint32_t* values, uint32_t initial, uint32_t* out) {
    uint32_t previous = initial;
    for (size_t i = 0; i < BLOCK_LEN; ++i) {
        out[i] = values[i] - previous;
        previous = values[i];
    }
}

void pack(uint8_t width, const uint32_t* values, uint8_t* out) {
    check_width(width);
    PACK[width](values, out);
}

void unpack(uint8_t width, const uint8_t* in, uint32_t* out) {
    check_width(width);
    UNPACK[width](in, out);
}

// Sums in place over the unpacked deltas. From initial 10, deltas 2, 0, 5 give 12, 12, 17;
// unsigned wrapping undoes the wrapping of deltas.
void unpack_delta(uint8_t width, const uint8_t* in, uint32_t initial, uint32_t* out) {
    unpack(width, in, out);
    uint32_t running = initial;
    for (size_t i = 0; i < BLOCK_LEN; ++i) {
        running += out[i];
        out[i] = running;
    }
}

}  // namespace quarrix::bitpack4x::scalar
