// Bit streams: unsigned 64-bit values of one width packed least significant bit first, read
// back by random access. Value j of a width-w stream holds bits j·w … j·w + w − 1, bit k being
// bit k % 8 of byte k / 8. A closed stream ends with 7 zero bytes so that the 8-byte word
// holding any value's first bit can always be read.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "engine/common/io.h"

namespace quarrix {

// 0 for 0; the number of significant bits below 2^56; 64 from 2^56 on. Widths 57 to 63 never
// occur, so a value plus its shift inside a byte always fits in the 8 bytes read for it.
uint8_t compute_num_bits(uint64_t value);

// The smallest and largest value, or nothing for an empty sequence.
template <class Range>
std::optional<std::pair<uint64_t, uint64_t>> minmax(const Range& values) {
    std::optional<std::pair<uint64_t, uint64_t>> result;
    for (const uint64_t value : values) {
        if (!result) {
            result.emplace(value, value);
        } else if (value < result->first) {
            result->first = value;
        } else if (value > result->second) {
            result->second = value;
        }
    }
    return result;
}

class BitPacker {
  public:
    BitPacker() = default;

    // The value must be below 2^width: it is not masked. Writes through the writer or appends
    // to the vector; both produce the same bytes.
    Result<void, IoError> write(uint64_t value, uint8_t width, Write& writer);
    void write(uint64_t value, uint8_t width, std::vector<uint8_t>& out);

    // Writes the waiting bits as ⌈bits / 8⌉ bytes and empties the buffer.
    Result<void, IoError> flush(Write& writer);
    void flush(std::vector<uint8_t>& out);

    // flush, then the 7 zero bytes of padding.
    Result<void, IoError> close(Write& writer);
    void close(std::vector<uint8_t>& out);

  private:
    // Returns true when a full 8-byte word is ready in `full_word`.
    bool push(uint64_t value, uint8_t width, uint64_t& full_word);

    uint64_t mini_buffer_ = 0;
    uint64_t num_bits_ = 0;
};

class BitUnpacker {
  public:
    explicit BitUnpacker(uint8_t width)
        : width_(width), mask_(width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1) {}

    uint8_t bit_width() const { return static_cast<uint8_t>(width_); }

    // Value `index`. The data must hold at least index·width / 8 + 8 bytes: the padding of a
    // closed stream, or the bytes after a block, provide them. This is not checked.
    uint64_t get(uint64_t index, Bytes data) const {
        if (width_ == 0) {
            return 0;
        }
        const uint64_t addr_in_bits = index * width_;
        uint64_t word;
        std::memcpy(&word, data.data() + (addr_in_bits >> 3), sizeof(word));
        return (le_to_host(word) >> (addr_in_bits & 7)) & mask_;
    }

  private:
    static uint64_t le_to_host(uint64_t word) {
        if constexpr (std::endian::native == std::endian::big) {
            return std::byteswap(word);
        } else {
            return word;
        }
    }

    uint64_t width_;
    uint64_t mask_;
};

}  // namespace quarrix
