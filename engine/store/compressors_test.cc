/*
 * Checks the compressor ids, names and setting syntax, and then the block codecs. Each codec test
 * encodes a block with compress_block and hands the result, intact or damaged, to
 * decompress_block. The expected error texts are spelled out in full, so a change of wording fails
 * here. The cases are tables walked in a loop, with a trace that names the failing row.
 */
#include "engine/store/compressors.h"

#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quarrix {
namespace {

// The id is the byte that the store footer records, so a changed number would make existing stores
// name another compressor. Both directions are checked from one table to keep them inverse.
TEST(CompressorTest, IdsAndNamesMapBothWays) {
    const std::tuple<Compressor, uint8_t, std::string_view> cases[] = {
        {Compressor::None, 0, "none"},
        {Compressor::Lz4, 1, "lz4"},
        {Compressor::Brotli, 2, "brotli"},
        {Compressor::Snappy, 3, "snappy"},
    };
    for (const auto& [compressor, id, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(compressor_id(compressor), id);
        EXPECT_EQ(compressor_from_id(id), compressor);
        EXPECT_EQ(compressor_name(compressor), name);
        EXPECT_EQ(compressor_from_name(name), compressor);
    }
    // 4 is the first id past the known ones and 255 the largest a byte can hold. Names are matched
    // by exact case.
    EXPECT_EQ(compressor_from_id(4), std::nullopt);
    EXPECT_EQ(compressor_from_id(255), std::nullopt);
    EXPECT_EQ(compressor_from_name("LZ4"), std::nullopt);
    EXPECT_EQ(compressor_from_name(""), std::nullopt);
    EXPECT_EQ(DEFAULT_COMPRESSOR, Compressor::Lz4);
}

TEST(CompressorTest, ReadsTheSettingAsANameOrANameKeyedObject) {
    const std::pair<std::string_view, Compressor> accepted[] = {
        {R"("lz4")", Compressor::Lz4},
        {R"("none")", Compressor::None},
        {R"({"lz4": null})", Compressor::Lz4},
        {R"({"snappy": null})", Compressor::Snappy},
    };
    for (const auto& [text, compressor] : accepted) {
        SCOPED_TRACE(text);
        EXPECT_EQ(compressor_from_json(nlohmann::json::parse(text)), compressor);
    }
    // In the object form the key must be a known name, its value must be null, and there may be
    // just one key. The unknown-name text is the same for both forms.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"("zstd")", "unknown variant `zstd`, expected one of `none`, `lz4`, `brotli`, `snappy`"},
        {R"({"zstd": null})",
         "unknown variant `zstd`, expected one of `none`, `lz4`, `brotli`, `snappy`"},
        {R"("Lz4")", "unknown variant `Lz4`, expected one of `none`, `lz4`, `brotli`, `snappy`"},
        {R"({"lz4": 1})", "invalid type: number, expected unit"},
        {R"({"lz4": null, "none": null})", "expected a map with a single key, the compressor name"},
        {R"(1)", "invalid type: number, expected enum Compressor"},
    };
    for (const auto& [text, message] : refused) {
        SCOPED_TRACE(text);
        Result<Compressor, std::string> compressor =
            compressor_from_json(nlohmann::json::parse(text));
        ASSERT_FALSE(compressor.has_value());
        EXPECT_EQ(compressor.error(), message);
    }
}

// std::mt19937 yields the same sequence on every platform for a given seed, so a failure can be
// repeated. Each draw gives one byte, its low 8 bits.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

TEST(CompressorTest, Lz4BlocksStartWithTheRawLengthAndRoundTrip) {
    std::vector<uint8_t> repetitive(40000);
    for (size_t i = 0; i < repetitive.size(); ++i) {
        // The index stays within 0 to 5, so the literal's terminating zero is not copied.
        repetitive[i] = static_cast<uint8_t>("abcabd"[i % 6]);
    }
    // These are the smallest useful block, one that shrinks well, and one that LZ4 cannot shrink,
    // which needs the room of the compress bound.
    const std::vector<uint8_t> cases[] = {{7}, repetitive, random_bytes(20000, 1)};
    for (const std::vector<uint8_t>& raw : cases) {
        SCOPED_TRACE(raw.size());
        // Old contents in the output show that compressing replaces them instead of appending.
        std::vector<uint8_t> compressed = {1, 2, 3};
        ASSERT_TRUE(compress_block(Compressor::Lz4, raw, compressed).has_value());
        // The bytes are promoted to int before the shift, and the top one is made unsigned first
        // so that it cannot shift into the sign bit.
        const uint32_t prefix = compressed[0] | compressed[1] << 8 | compressed[2] << 16 |
                                static_cast<uint32_t>(compressed[3]) << 24;
        EXPECT_EQ(prefix, raw.size());
        Result<OwnedBytes, IoError> decoded =
            decompress_block(Compressor::Lz4, OwnedBytes::from_vec(compressed));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
        EXPECT_EQ(std::vector<uint8_t>(decoded->as_slice().begin(), decoded->as_slice().end()),
                  raw);
    }
}

TEST(CompressorTest, CorruptLz4BlocksAreInvalidData) {
    const std::vector<uint8_t> raw(1000, 'x');
    std::vector<uint8_t> good;
    ASSERT_TRUE(compress_block(Compressor::Lz4, raw, good).has_value());
    // Rewrites the four length bytes of a copy and leaves the LZ4 payload intact, so the length is
    // the sole damage.
    auto with_prefix = [&](uint32_t len) {
        std::vector<uint8_t> bytes = good;
        for (size_t i = 0; i < 4; ++i) {
            bytes[i] = static_cast<uint8_t>(len >> (8 * i));
        }
        return bytes;
    };
    const std::string_view short_read =
        "doc store block not completely decompressed, data corruption";
    // The payload decodes to 1000 bytes. A prefix of 1001 is found out after decoding, 0xFFFFFFFF
    // before it by the expansion bound, and 999 leaves LZ4 one byte short of room. Rows without a
    // message fail inside LZ4, where the text includes a byte position; just their kind is
    // checked.
    const std::tuple<std::string_view, std::vector<uint8_t>, std::optional<std::string_view>>
        cases[] = {
            {"shorter than the length prefix", {0xE8, 0x03, 0x00}, ""},
            {"length prefix above the decoded length", with_prefix(1001), short_read},
            {"length prefix beyond what lz4 can expand to", with_prefix(0xFFFFFFFF), short_read},
            {"length prefix below the decoded length", with_prefix(999), std::nullopt},
            {"payload cut short", std::vector<uint8_t>(good.begin(), good.end() - 2), std::nullopt},
        };
    for (const auto& [name, bytes, message] : cases) {
        SCOPED_TRACE(name);
        Result<OwnedBytes, IoError> decoded =
            decompress_block(Compressor::Lz4, OwnedBytes::from_vec(bytes));
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind(), IoErrorKind::InvalidData);
        if (message) {
            EXPECT_EQ(decoded.error().message(), *message);
        }
    }
}

TEST(CompressorTest, NoneKeepsTheBytesWithoutCopying) {
    const OwnedBytes stored = OwnedBytes::from_string("stored as is");
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(compress_block(Compressor::None, stored.as_slice(), encoded).has_value());
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), "stored as is");
    Result<OwnedBytes, IoError> decoded = decompress_block(Compressor::None, stored);
    ASSERT_TRUE(decoded.has_value());
    // Equal pointers prove that decoding handed back a view of the same memory.
    EXPECT_EQ(decoded->data(), stored.data());
    EXPECT_EQ(decoded->len(), stored.len());
}

TEST(CompressorTest, BrotliAndSnappyHaveNoCodecInThisEngine) {
    const std::tuple<Compressor, std::string_view, std::string_view> cases[] = {
        {Compressor::Brotli, "brotli-compression-compression feature flag not activated",
         "brotli-compression feature flag not activated"},
        {Compressor::Snappy, "snappy-compression feature flag not activated",
         "snappy-compression feature flag not activated"},
    };
    // The block's content does not matter, as the error is returned before the bytes are looked
    // at.
    const OwnedBytes block = OwnedBytes::from_string("block");
    for (const auto& [compressor, encode_text, decode_text] : cases) {
        SCOPED_TRACE(compressor_name(compressor));
        std::vector<uint8_t> out;
        Result<void, IoError> encoded = compress_block(compressor, block.as_slice(), out);
        ASSERT_FALSE(encoded.has_value());
        EXPECT_EQ(encoded.error().message(), encode_text);
        Result<OwnedBytes, IoError> decoded = decompress_block(compressor, block);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().message(), decode_text);
    }
}

}  // namespace
}  // namespace quarrix
