/*
 * Encodes and decodes integers in 7-bit groups. The writers share serialize_into, and both
 * read_vint overloads share read_vint_from, which reports bad bytes as an IoError. The 32-bit
 * readers work straight on a span in memory, where read_u32_vint panics on what try_read_u32_vint
 * rejects.
 */
#include "engine/common/vint.h"

#include "engine/common/panic.h"

namespace quarrix {

namespace {

IoError vint_cut_short() {
    return IoError(IoErrorKind::InvalidData, "Reach end of buffer while reading VInt");
}

// The engine never writes more than 10 bytes for one value; a longer run is corrupt.
IoError vint_too_long() {
    return IoError(IoErrorKind::InvalidData, "Invalid VInt: no stop mark within 10 bytes");
}

template <class Source>
Result<uint64_t, IoError> read_vint_from(Source& source) {
    uint64_t value = 0;
    for (size_t i = 0; i < VInt::MAX_BYTES; ++i) {
        // A read error returns from here through QX_TRY; an empty optional means the source has
        // ended.
        std::optional<uint8_t> byte = QX_TRY(read_byte(source));
        if (!byte) {
            return Err{vint_cut_short()};
        }
        // For 2C 82 this gives 0x2C | 0x02 << 7 = 44 + 256 = 300. The tenth byte is shifted by 63,
        // so only its lowest bit is kept.
        value |= static_cast<uint64_t>(*byte & 0x7F) << (7 * i);
        if (*byte & 0x80) {
            return value;
        }
    }
    return Err{vint_too_long()};
}

}  // namespace

size_t VInt::serialize_into(uint64_t value, std::array<uint8_t, MAX_BYTES>& buffer) {
    size_t n = 0;
    // 64 bits need at most nine rounds plus the final byte, which fits MAX_BYTES. Zero skips the
    // loop and still writes one byte, 0x80.
    while (value >= 0x80) {
        buffer[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    }
    buffer[n++] = static_cast<uint8_t>(value | 0x80);
    return n;
}

void VInt::serialize_into_vec(uint64_t value, std::vector<uint8_t>& out) {
    std::array<uint8_t, MAX_BYTES> buffer;
    const size_t n = serialize_into(value, buffer);
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
}

Result<void, IoError> write_vint(uint64_t value, Write& writer) {
    std::array<uint8_t, VInt::MAX_BYTES> buffer;
    const size_t n = VInt::serialize_into(value, buffer);
    return writer.write_all(Bytes(buffer.data(), n));
}

Result<uint64_t, IoError> read_vint(Read& source) {
    return read_vint_from(source);
}

Result<uint64_t, IoError> read_vint(Bytes& source) {
    return read_vint_from(source);
}

std::pair<uint64_t, size_t> serialize_vint_u32(uint32_t value) {
    std::array<uint8_t, VInt::MAX_BYTES> buffer;
    const size_t n = VInt::serialize_into(value, buffer);
    uint64_t packed = 0;
    for (size_t i = 0; i < n; ++i) {
        // 300 is stored as 2C 82 and packs to 0x822C with count 2; five bytes take 40 bits at
        // most.
        packed |= static_cast<uint64_t>(buffer[i]) << (8 * i);
    }
    return {packed, n};
}

std::optional<uint32_t> try_read_u32_vint(Bytes& data) {
    uint32_t value = 0;
    for (size_t i = 0; i < 5 && i < data.size(); ++i) {
        const uint8_t byte = data[i];
        // Four bytes fill 28 bits, so the fifth may add only 4; the 0x0F mask drops the rest.
        value |= static_cast<uint32_t>(byte & (i == 4 ? 0x0F : 0x7F)) << (7 * i);
        if (byte & 0x80) {
            // Advances only once the stop mark is found, so a failed read leaves the span as it
            // was.
            data = data.subspan(i + 1);
            return value;
        }
    }
    return std::nullopt;
}

uint32_t read_u32_vint(Bytes& data) {
    if (const std::optional<uint32_t> value = try_read_u32_vint(data)) {
        return *value;
    }
    panic("Corrupted data. Invalid VInt 32");
}

}  // namespace quarrix
