/*
 * Turns one raw store block into its stored form and back, picking the codec by a switch on the
 * compressor. Uncompressed blocks pass through unchanged. LZ4 blocks carry their raw length in
 * front, and decoding uses it first to bound the allocation and then to check the result. The two
 * compressors without a codec report an error in both directions. No state is kept between calls.
 */
#include "engine/store/compressors.h"

#include <limits>

#include <fmt/format.h>
#include <lz4.h>

namespace quarrix {

namespace {

// Writing and reading name the missing feature differently; both texts are kept as users know
// them from the logs.
IoError no_brotli_encoder() {
    return IoError(IoErrorKind::Other, "brotli-compression-compression feature flag not activated");
}
IoError no_brotli_decoder() {
    return IoError(IoErrorKind::Other, "brotli-compression feature flag not activated");
}
IoError no_snappy() {
    return IoError(IoErrorKind::Other, "snappy-compression feature flag not activated");
}

IoError not_completely_decompressed() {
    return IoError(IoErrorKind::InvalidData,
                   "doc store block not completely decompressed, data corruption");
}

// LZ4 cannot expand input by more than 255 to 1 (plus a few bytes of the last sequence). A
// corrupt length prefix above that bound would otherwise cost an allocation of up to 4 GiB
// before decoding fails anyway.
uint64_t lz4_max_decoded_len(size_t compressed_len) {
    // Ten payload bytes allow up to 255 * 10 + 64 = 2614 decoded bytes. The cast keeps the product
    // in 64 bits even where size_t is narrower.
    return 255 * static_cast<uint64_t>(compressed_len) + 64;
}

Result<void, IoError> lz4_compress(Bytes raw, std::vector<uint8_t>& out) {
    if (raw.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("lz4 cannot compress a block of {} bytes", raw.size()))};
    }
    // The size check above makes this narrowing lossless, since LZ4's input limit lies below the
    // largest int.
    const int raw_len = static_cast<int>(raw.size());
    const int bound = LZ4_compressBound(raw_len);
    out.resize(4 + static_cast<size_t>(bound));
    for (size_t i = 0; i < 4; ++i) {
        // Lowest byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
        out[i] = static_cast<uint8_t>(static_cast<uint32_t>(raw_len) >> (8 * i));
    }
    const int written =
        LZ4_compress_default(reinterpret_cast<const char*>(raw.data()),
                             reinterpret_cast<char*>(out.data() + 4), raw_len, bound);
    if (written <= 0 && raw_len > 0) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("lz4 failed to compress a block of {} bytes", raw_len))};
    }
    // The buffer was sized for the worst case, so the unused tail has to go before the block is
    // stored.
    out.resize(4 + static_cast<size_t>(written));
    return {};
}

Result<OwnedBytes, IoError> lz4_decompress(Bytes compressed) {
    if (compressed.size() < 4) {
        return Err{IoError(IoErrorKind::InvalidData, "")};
    }
    uint32_t raw_len = 0;
    for (size_t i = 0; i < 4; ++i) {
        raw_len |= static_cast<uint32_t>(compressed[i]) << (8 * i);
    }
    const Bytes payload = compressed.subspan(4);
    // The claimed length is judged against the payload before the buffer is allocated. The second
    // test lets the payload size be passed to LZ4 as an int.
    if (raw_len > lz4_max_decoded_len(payload.size()) ||
        payload.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return Err{not_completely_decompressed()};
    }
    // One spare byte gives LZ4 a valid destination for an empty block.
    std::vector<uint8_t> raw(static_cast<size_t>(raw_len) + 1);
    const int decoded = LZ4_decompress_safe(
        reinterpret_cast<const char*>(payload.data()), reinterpret_cast<char*>(raw.data()),
        static_cast<int>(payload.size()), static_cast<int>(raw_len));
    // LZ4 reports malformed input as minus the position minus one, so -11 names byte 10. Widening
    // before the negation avoids an overflow at the smallest int.
    if (decoded < 0) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("lz4 block decoding failed: malformed input at byte {}",
                                       -static_cast<int64_t>(decoded) - 1))};
    }
    // Well-formed LZ4 data can decode to fewer bytes than the prefix claims, such as 1000 for a
    // prefix of 1001. A prefix that is too small fails inside LZ4 instead, for lack of room.
    if (static_cast<uint32_t>(decoded) != raw_len) {
        return Err{not_completely_decompressed()};
    }
    raw.resize(raw_len);
    return OwnedBytes::from_vec(std::move(raw));
}

}  // namespace

Result<void, IoError> compress_block(Compressor compressor, Bytes raw, std::vector<uint8_t>& out) {
    switch (compressor) {
        case Compressor::None:
            out.assign(raw.begin(), raw.end());
            return {};
        case Compressor::Lz4:
            return lz4_compress(raw, out);
        case Compressor::Brotli:
            return Err{no_brotli_encoder()};
        case Compressor::Snappy:
            return Err{no_snappy()};
    }
    return Err{IoError(IoErrorKind::InvalidInput, "unknown compressor")};
}

Result<OwnedBytes, IoError> decompress_block(Compressor compressor, const OwnedBytes& compressed) {
    switch (compressor) {
        case Compressor::None:
            return compressed;
        case Compressor::Lz4:
            return lz4_decompress(compressed.as_slice());
        case Compressor::Brotli:
            return Err{no_brotli_decoder()};
        case Compressor::Snappy:
            return Err{no_snappy()};
    }
    return Err{IoError(IoErrorKind::InvalidInput, "unknown compressor")};
}

}  // namespace quarrix
