/*
 * Checks base64 in both directions with tables of texts and bytes, and checks refusals by the
 * exact error text. Decoding is tried with and without padding, while encoding has to give the
 * padded form and decode back to the same bytes.
 */
#include "engine/common/base64.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

std::vector<uint8_t> bytes_of(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(Base64, DecodesPaddedAndUnpaddedTexts) {
    // Prefixes of "foobar" run through each tail length twice. "+/+/" covers the last two symbols
    // of the alphabet, and "AAEC/w==" shows that a leading zero byte is kept.
    const std::pair<std::string, std::vector<uint8_t>> cases[] = {
        {"", {}},
        {"Zg==", bytes_of("f")},
        {"Zm8=", bytes_of("fo")},
        {"Zm9v", bytes_of("foo")},
        {"Zm9vYg==", bytes_of("foob")},
        {"Zm9vYmE=", bytes_of("fooba")},
        {"Zm9vYmFy", bytes_of("foobar")},
        {"Zg", bytes_of("f")},
        {"Zm8", bytes_of("fo")},
        {"+/+/", {0xFB, 0xFF, 0xBF}},
        {"AAEC/w==", {0x00, 0x01, 0x02, 0xFF}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto decoded = decode_base64(text);
        // Stops before the result is dereferenced and prints the decoder's reason.
        ASSERT_TRUE(decoded.has_value()) << decoded.error().debug();
        EXPECT_EQ(*decoded, expected);
    }
}

TEST(Base64, EncodesPaddedTextsThatDecodeBack) {
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {{}, ""},
        {bytes_of("f"), "Zg=="},
        {bytes_of("fo"), "Zm8="},
        {bytes_of("foo"), "Zm9v"},
        {bytes_of("foob"), "Zm9vYg=="},
        {bytes_of("fooba"), "Zm9vYmE="},
        {bytes_of("foobar"), "Zm9vYmFy"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {{0xFF, 0xFE, 0x00, 0x80}, "//4AgA=="},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(encode_base64(bytes), text);
        EXPECT_EQ(decode_base64(text).value(), bytes);
    }
}

TEST(Base64, RefusesTextsWithTheOffendingByte) {
    // Numbers in the expected texts are the offset and the decimal byte: 45 is "-", 61 is "=". For
    // "Zg==Zg==" the error points at the first "=" at 2, not at the symbol at 4 that proves it
    // misplaced.
    const std::pair<std::string, std::string> cases[] = {
        // Outside the alphabet: the URL-safe symbols, a space, a non-ASCII byte.
        {"Zm9-", "InvalidByte(3, 45)"},
        {"Zm_v", "InvalidByte(2, 95)"},
        {"Zm9v Yg==", "InvalidByte(4, 32)"},
        {"Zm\xC3\xA9", "InvalidByte(2, 195)"},
        // Padding in the middle, padding where the groups are already whole, too much of it.
        {"Zg==Zg==", "InvalidByte(2, 61)"},
        {"Zm9v=", "InvalidByte(4, 61)"},
        {"Zg===", "InvalidByte(4, 61)"},
        {"=", "InvalidByte(0, 61)"},
        // One symbol over a whole group, padding that stops short.
        {"Z", "InvalidLength"},
        {"Zm9vY", "InvalidLength"},
        {"Z===", "InvalidLength"},
        {"Zg=", "InvalidLength"},
        // Bits that no byte takes.
        {"Zh==", "InvalidLastSymbol(1, 104)"},
        {"Zm9=", "InvalidLastSymbol(2, 57)"},
        {"Zh", "InvalidLastSymbol(1, 104)"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto decoded = decode_base64(text);
        ASSERT_FALSE(decoded.has_value());
        // Comparing the debug text checks kind, offset and byte together, and the format as well.
        EXPECT_EQ(decoded.error().debug(), expected);
    }
}

}  // namespace
}  // namespace quarrix
