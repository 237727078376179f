// SSE2 kernels of the four-lane block: one 128-bit register holds word w of all four lanes, so
// each step packs or unpacks one slot of every lane at once. Same unrolled-per-width shape as
// the scalar reference, with which they must agree byte for byte.
#include "engine/common/bitpack4x_kernels.h"

#if defined(QX_HAVE_BITPACK4X_SSE2)

#include <array>
#include <bit>
#include <utility>

#include <emmintrin.h>

#include "engine/common/panic.h"

namespace quarrix::bitpack4x::sse2 {

namespace {

// The unaligned load and store forms are used throughout, so callers' buffers need no 16-byte
// alignment.
__m128i load(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

void store(void* at, __m128i value) {
    _mm_storeu_si128(static_cast<__m128i*>(at), value);
}

template <unsigned B>
constexpr uint32_t MASK = B == 32 ? ~uint32_t{0} : (uint32_t{1} << B) - 1;

// The four values from 4·S on are slot S of lanes 0 to 3 in order, so one register holds them all
// and a single shift places them all.
template <unsigned B, unsigned S>
void pack_slot(const uint32_t* values, uint8_t* out, __m128i& word) {
    constexpr unsigned BIT = S * B;
    constexpr unsigned WORD = BIT / 32;
    constexpr unsigned SHIFT = BIT % 32;
    __m128i value = load(values + 4 * S);
    // At width 32 the mask would keep every bit, so the AND is left out.
    if constexpr (B < 32) {
        value = _mm_and_si128(value, _mm_set1_epi32(static_cast<int>(MASK<B>)));
    }
    // Assigning instead of ORing discards the previous word. This is why a word that was filled
    // exactly is not cleared after it is stored below.
    if constexpr (SHIFT == 0) {
        word = value;
    } else {
        word = _mm_or_si128(word, _mm_slli_epi32(value, SHIFT));
    }
    if constexpr (SHIFT + B >= 32) {
        store(out + 16 * WORD, word);
        // The slot straddles two words: the bits that did not fit become the low bits of the next
        // one. With B = 5, slot 6 has SHIFT 30, so the value is shifted right by 2.
        if constexpr (SHIFT + B > 32) {
            word = _mm_srli_epi32(value, 32 - SHIFT);
        }
    }
}

// Unpacks slot S of every lane into `value`; `word` holds the lane words the slot starts in.
template <unsigned B, unsigned S>
__m128i unpack_slot(const uint8_t* in, __m128i& word) {
    constexpr unsigned BIT = S * B;
    constexpr unsigned WORD = BIT / 32;
    constexpr unsigned SHIFT = BIT % 32;
    __m128i value = SHIFT == 0 ? word : _mm_srli_epi32(word, SHIFT);
    // Moves `word` on as soon as the slot uses up its last bit, so that on return it holds the
    // words slot S + 1 starts in. Slot 31 ends with the block, and loading there would read 16
    // bytes past it.
    if constexpr (SHIFT + B >= 32 && S < 31) {
        word = load(in + 16 * (WORD + 1));
        if constexpr (SHIFT + B > 32) {
            value = _mm_or_si128(value, _mm_slli_epi32(word, 32 - SHIFT));
        }
    }
    if constexpr (B < 32) {
        value = _mm_and_si128(value, _mm_set1_epi32(static_cast<int>(MASK<B>)));
    }
    return value;
}

// Running sum of four consecutive values on top of the last sum of the previous step.
__m128i prefix_sum(__m128i value, __m128i& previous) {
    // Two shifted additions sum within the register, lane 0 being the lowest: (1, 2, 3, 4) becomes
    // (1, 3, 5, 7), then (1, 3, 6, 10).
    value = _mm_add_epi32(value, _mm_slli_si128(value, 4));
    value = _mm_add_epi32(value, _mm_slli_si128(value, 8));
    // Shuffle 0xFF copies lane 3, the last sum of the previous step, into all four lanes.
    value = _mm_add_epi32(value, _mm_shuffle_epi32(previous, 0xFF));
    previous = value;
    return value;
}

template <unsigned B>
void pack_width(const uint32_t* values, uint8_t* out) {
    __m128i word = _mm_setzero_si128();
    [&]<unsigned... S>(std::integer_sequence<unsigned, S...>) {
        (pack_slot<B, S>(values, out, word), ...);
    }
    (std::make_integer_sequence<unsigned, 32>{});
}

// Unpacks the slots in ascending order, as the comma fold guarantees. Both `word` and `previous`
// are carried from slot to slot, so the order matters. With DELTA set, each group of four is
// summed before it is stored, which saves a second pass over the output.
template <unsigned B, bool DELTA>
void unpack_width(const uint8_t* in, uint32_t initial, uint32_t* out) {
    // unpack_slot expects the first words to be loaded already. This reads 16 bytes, which a block
    // of width 1 or more has; width 0 is specialised below.
    __m128i word = load(in);
    // prefix_sum reads only lane 3 of this, so the first group is summed on top of `initial`.
    __m128i previous = _mm_set1_epi32(static_cast<int>(initial));
    [&]<unsigned... S>(std::integer_sequence<unsigned, S...>) {
        ((store(out + 4 * S, DELTA ? prefix_sum(unpack_slot<B, S>(in, word), previous)
                                   : unpack_slot<B, S>(in, word))),
         ...);
    }
    (std::make_integer_sequence<unsigned, 32>{});
}

template <>
void pack_width<0>(const uint32_t*, uint8_t*) {}

template <>
void unpack_width<0, false>(const uint8_t*, uint32_t, uint32_t* out) {
    for (size_t i = 0; i < BLOCK_LEN; i += 4) {
        store(out + i, _mm_setzero_si128());
    }
}

// With zero bits per delta, every delta is 0 and each running sum equals `initial`.
template <>
void unpack_width<0, true>(const uint8_t*, uint32_t initial, uint32_t* out) {
    const __m128i all = _mm_set1_epi32(static_cast<int>(initial));
    for (size_t i = 0; i < BLOCK_LEN; i += 4) {
        store(out + i, all);
    }
}

using PackFn = void (*)(const uint32_t*, uint8_t*);
using UnpackFn = void (*)(const uint8_t*, uint32_t, uint32_t*);

constexpr auto PACK = []<unsigned... B>(std::integer_sequence<unsigned, B...>) {
    return std::array<PackFn, sizeof...(B)>{&pack_width<B>...};
}
(std::make_integer_sequence<unsigned, 33>{});

// Shares its signature with the delta table; these routines take `initial` but their results do
// not depend on it.
constexpr auto UNPACK = []<unsigned... B>(std::integer_sequence<unsigned, B...>) {
    return std::array<UnpackFn, sizeof...(B)>{&unpack_width<B, false>...};
}
(std::make_integer_sequence<unsigned, 33>{});

constexpr auto UNPACK_DELTA = []<unsigned... B>(std::integer_sequence<unsigned, B...>) {
    return std::array<UnpackFn, sizeof...(B)>{&unpack_width<B, true>...};
}
(std::make_integer_sequence<unsigned, 33>{});

// Guards the table lookups: each table has entries for widths 0 to 32 only.
void check_width(uint8_t width) {
    QX_CHECK(width <= 32, "bit width of a 128-value block above 32");
}

}  // namespace

uint8_t num_bits(const uint32_t* values) {
    __m128i all = _mm_setzero_si128();
    for (size_t i = 0; i < BLOCK_LEN; i += 4) {
        all = _mm_or_si128(all, load(values + i));
    }
    // Folds the four lanes into lane 0: the 8-byte shift ORs lanes 2 and 3 onto 0 and 1, and the
    // 4-byte shift then ORs lane 1 onto lane 0. Only lane 0 is read afterwards.
    all = _mm_or_si128(all, _mm_srli_si128(all, 8));
    all = _mm_or_si128(all, _mm_srli_si128(all, 4));
    const uint32_t bits = static_cast<uint32_t>(_mm_cvtsi128_si32(all));
    // countl_zero of 0 is 32, so an all-zero block gets width 0.
    return static_cast<uint8_t>(32 - std::countl_zero(bits));
}

void deltas(const uint32_t* values, uint32_t initial, uint32_t* out) {
    // Only the top lane is used as the predecessor of the first value; filling all four is just
    // the simplest way to set it.
    __m128i previous = _mm_set1_epi32(static_cast<int>(initial));
    for (size_t i = 0; i < BLOCK_LEN; i += 4) {
        const __m128i current = load(values + i);
        // (p3, c0, c1, c2): each value's predecessor.
        const __m128i before =
            _mm_or_si128(_mm_slli_si128(current, 4), _mm_srli_si128(previous, 12));
        // With initial 10 and values 12, 15, 15, 20, `before` is (10, 12, 15, 15) and the deltas
        // are 2, 3, 0, 5.
        store(out + i, _mm_sub_epi32(current, before));
        previous = current;
    }
}

void pack(uint8_t width, const uint32_t* values, uint8_t* out) {
    check_width(width);
    PACK[width](values, out);
}

void unpack(uint8_t width, const uint8_t* in, uint32_t* out) {
    check_width(width);
    UNPACK[width](in, 0, out);
}

void unpack_delta(uint8_t width, const uint8_t* in, uint32_t initial, uint32_t* out) {
    check_width(width);
    UNPACK_DELTA[width](in, initial, out);
}

}  // namespace quarrix::bitpack4x::sse2

#endif
