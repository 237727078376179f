#include "engine/common/block_bitpacker4x.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "engine/common/panic.h"
#include "engine/common/vint.h"

namespace quarrix {

namespace {

// The vector kernels unpack about three times as many values per second as the scalar ones
// (bench/bitpack4x_bench); both write the same bytes.
#if defined(QX_HAVE_BITPACK4X_SSE2)
namespace kernels = bitpack4x::sse2;
#else
namespace kernels = bitpack4x::scalar;
#endif

size_t write_u32_vint(uint32_t value, uint8_t* out) {
    std::array<uint8_t, VInt::MAX_BYTES> bytes;
    const size_t n = VInt::serialize_into(value, bytes);
    std::memcpy(out, bytes.data(), n);
    return n;
}

void check_packed_len(Bytes data, uint8_t num_bits) {
    QX_CHECK(num_bits <= 32, "bit width of a 128-value block above 32");
    QX_CHECK(data.size() >= bitpack4x::packed_len(num_bits),
             "Corrupted data. Bit-packed block cut short");
}

void check_vint_count(size_t n) {
    QX_CHECK(n <= bitpack4x::BLOCK_LEN, "a VInt block holds at most 128 values");
}

constexpr std::ptrdiff_t U32_VINT_MAX_BYTES = 5;

// read_u32_vint over a cursor, inline: a short block is read a value at a time, and the call
// per value cost more than the decoding. Same result; false where read_u32_vint stops the
// thread.
inline bool take_u32_vint(const uint8_t*& at, const uint8_t* end, uint32_t& value) {
    // With the longest VInt's five bytes at hand no byte needs a bounds check: a tail's
    // documents are mostly two bytes apart and its frequencies one byte each.
    if (end - at >= U32_VINT_MAX_BYTES) [[likely]] {
        uint32_t byte = at[0];
        if (byte & 0x80) {
            value = byte & 0x7F;
            at += 1;
            return true;
        }
        uint32_t decoded = byte;
        for (size_t i = 1; i < 4; ++i) {
            byte = at[i];
            decoded |= (byte & 0x7F) << (7 * i);
            if (byte & 0x80) {
                value = decoded;
                at += i + 1;
                return true;
            }
        }
        byte = at[4];
        value = decoded | (byte & 0x0F) << 28;
        at += 5;
        return (byte & 0x80) != 0;
    }
    value = 0;
    const size_t available = static_cast<size_t>(end - at);
    for (size_t i = 0; i < 5 && i < available; ++i) {
        const uint8_t byte = at[i];
        // The fifth byte can only contribute bits 28 to 31.
        value |= static_cast<uint32_t>(byte & (i == 4 ? 0x0F : 0x7F)) << (7 * i);
        if (byte & 0x80) {
            at += i + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

PackedBlock BlockEncoder::compress_block_sorted(Block values, uint32_t initial) {
    kernels::deltas(values.data(), initial, deltas_.data());
    const uint8_t num_bits = kernels::num_bits(deltas_.data());
    kernels::pack(num_bits, deltas_.data(), output_.data());
    return {num_bits, Bytes(output_.data(), bitpack4x::packed_len(num_bits))};
}

PackedBlock BlockEncoder::compress_block_unsorted(Block values) {
    const uint8_t num_bits = kernels::num_bits(values.data());
    kernels::pack(num_bits, values.data(), output_.data());
    return {num_bits, Bytes(output_.data(), bitpack4x::packed_len(num_bits))};
}

Bytes BlockEncoder::compress_vint_sorted(std::span<const uint32_t> values, uint32_t initial) {
    check_vint_count(values.size());
    size_t len = 0;
    uint32_t previous = initial;
    for (const uint32_t value : values) {
        len += write_u32_vint(value - previous, output_.data() + len);
        previous = value;
    }
    return Bytes(output_.data(), len);
}

Bytes BlockEncoder::compress_vint_unsorted(std::span<const uint32_t> values) {
    check_vint_count(values.size());
    size_t len = 0;
    for (const uint32_t value : values) {
        len += write_u32_vint(value, output_.data() + len);
    }
    return Bytes(output_.data(), len);
}

size_t BlockDecoder::uncompress_block_sorted(Bytes data, uint32_t initial, uint8_t num_bits) {
    check_packed_len(data, num_bits);
    kernels::unpack_delta(num_bits, data.data(), initial, output_.data());
    output_len_ = bitpack4x::BLOCK_LEN;
    return bitpack4x::packed_len(num_bits);
}

size_t BlockDecoder::uncompress_block_unsorted(Bytes data, uint8_t num_bits) {
    check_packed_len(data, num_bits);
    kernels::unpack(num_bits, data.data(), output_.data());
    output_len_ = bitpack4x::BLOCK_LEN;
    return bitpack4x::packed_len(num_bits);
}

std::optional<size_t> BlockDecoder::uncompress_vint_sorted(Bytes data,
                                                           uint32_t initial,
                                                           size_t n,
                                                           uint32_t padding) {
    check_vint_count(n);
    const uint8_t* at = data.data();
    const uint8_t* const end = at + data.size();
    // Summed wide: values that pass 2^32 − 1 are damage, not a wrap to small ones.
    uint64_t running = initial;
    for (size_t i = 0; i < n; ++i) {
        uint32_t delta;
        if (!take_u32_vint(at, end, delta)) {
            pad_from(i, padding);
            return std::nullopt;
        }
        running += delta;
        output_[i] = static_cast<uint32_t>(running);
    }
    pad_from(n, padding);
    if (running > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<size_t>(at - data.data());
}

std::optional<size_t> BlockDecoder::uncompress_vint_unsorted(Bytes data,
                                                             size_t n,
                                                             uint32_t padding) {
    check_vint_count(n);
    const uint8_t* at = data.data();
    const uint8_t* const end = at + data.size();
    for (size_t i = 0; i < n; ++i) {
        if (!take_u32_vint(at, end, output_[i])) {
            pad_from(i, padding);
            return std::nullopt;
        }
    }
    pad_from(n, padding);
    return static_cast<size_t>(at - data.data());
}

void BlockDecoder::pad_from(size_t len, uint32_t padding) {
    // One slot at a time up to a multiple of four, then four at a time: the compiler turns
    // each group of four into one vector store, where a fill of any length stays a loop of
    // single stores, and a rare term's tail leaves most of the block to pad.
    size_t i = len;
    for (; i % 4 != 0; ++i) {
        output_[i] = padding;
    }
    for (; i < bitpack4x::BLOCK_LEN; i += 4) {
        output_[i] = padding;
        output_[i + 1] = padding;
        output_[i + 2] = padding;
        output_[i + 3] = padding;
    }
    output_len_ = len;
}

void BlockDecoder::uncompress_vint_unsorted_until_end(Bytes data) {
    size_t n = 0;
    while (!data.empty() && n < bitpack4x::BLOCK_LEN) {
        output_[n++] = read_u32_vint(data);
    }
    output_len_ = n;
}

}  // namespace quarrix
