/*
 * Packs values into a 64-bit buffer, low bits first, and emits it as 8 little-endian bytes each
 * time it fills. Both write overloads go through push, which alone decides when a word is
 * complete; they differ only in where the bytes go. Bits short of a full word stay in the packer
 * until flush or close, so a stream is complete only after close has added the partial word and
 * the padding.
 */
#include "engine/common/bitpacker.h"

#include <array>
#include <bit>

namespace quarrix {

namespace {

constexpr std::array<uint8_t, 7> STREAM_PADDING{};

std::array<uint8_t, 8> le_bytes(uint64_t word) {
    std::array<uint8_t, 8> bytes;
    for (size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(word >> (8 * i));
    }
    return bytes;
}

}  // namespace

uint8_t compute_num_bits(uint64_t value) {
    const int significant = 64 - std::countl_zero(value);
    // 56 bits plus a shift of up to 7 inside a byte is 63, still within one 8-byte read. Width 64
    // always starts on a byte boundary.
    return significant <= 56 ? static_cast<uint8_t>(significant) : 64;
}

bool BitPacker::push(uint64_t value, uint8_t width, uint64_t& full_word) {
    const uint64_t waiting = num_bits_;
    // The value spills into the next word. With 60 bits waiting and width 10, the low 4 bits
    // complete this word and the high 6 start the next.
    if (waiting + width > 64) {
        // Here waiting ≥ 1, so both shifts stay below 64.
        full_word = mini_buffer_ | (value << waiting);
        mini_buffer_ = value >> (64 - waiting);
        num_bits_ = waiting + width - 64;
        return true;
    }
    // The waiting count is below 64 between calls, so the shift is defined.
    mini_buffer_ |= value << waiting;
    num_bits_ = waiting + width;
    if (num_bits_ == 64) {
        full_word = mini_buffer_;
        mini_buffer_ = 0;
        num_bits_ = 0;
        return true;
    }
    return false;
}

Result<void, IoError> BitPacker::write(uint64_t value, uint8_t width, Write& writer) {
    uint64_t full_word = 0;
    if (push(value, width, full_word)) {
        const std::array<uint8_t, 8> bytes = le_bytes(full_word);
        return writer.write_all(bytes);
    }
    return {};
}

void BitPacker::write(uint64_t value, uint8_t width, std::vector<uint8_t>& out) {
    uint64_t full_word = 0;
    if (push(value, width, full_word)) {
        const std::array<uint8_t, 8> bytes = le_bytes(full_word);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

Result<void, IoError> BitPacker::flush(Write& writer) {
    if (num_bits_ == 0) {
        return {};
    }
    const std::array<uint8_t, 8> bytes = le_bytes(mini_buffer_);
    const size_t num_bytes = (num_bits_ + 7) / 8;
    // The buffer is emptied before the write, so the waiting bits are gone even if the writer
    // fails.
    mini_buffer_ = 0;
    num_bits_ = 0;
    return writer.write_all(Bytes(bytes.data(), num_bytes));
}

void BitPacker::flush(std::vector<uint8_t>& out) {
    if (num_bits_ == 0) {
        return;
    }
    const std::array<uint8_t, 8> bytes = le_bytes(mini_buffer_);
    // The byte count still needs num_bits_, so the reset has to come after this line.
    out.insert(out.end(), bytes.begin(), bytes.begin() + (num_bits_ + 7) / 8);
    mini_buffer_ = 0;
    num_bits_ = 0;
}

Result<void, IoError> BitPacker::close(Write& writer) {
    QX_TRY(flush(writer));
    return writer.write_all(STREAM_PADDING);
}

void BitPacker::close(std::vector<uint8_t>& out) {
    flush(out);
    out.insert(out.end(), STREAM_PADDING.begin(), STREAM_PADDING.end());
}

}  // namespace quarrix
