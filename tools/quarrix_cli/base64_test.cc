/*
 * Checks base64 in both directions against known pairs, then checks that the decoder refuses
 * malformed text.
 */
#include "tools/quarrix_cli/base64.h"

#include <gtest/gtest.h>

namespace quarrix_cli {
namespace {

std::vector<uint8_t> bytes_of(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The RFC 4648 test vectors, both ways.
TEST(Base64Test, StandardVectorsRoundTrip) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
        EXPECT_EQ(base64_decode(encoded), bytes_of(plain));
    }
    // Bytes above 0x7F and a zero byte: they must be neither sign-extended nor taken as the end of
    // the data.
    const std::vector<uint8_t> high = {0xFF, 0xFE, 0x00, 0x80};
    EXPECT_EQ(base64_encode(high), "//4AgA==");
    EXPECT_EQ(base64_decode("//4AgA=="), high);
}

TEST(Base64Test, MalformedTextIsRefused) {
    // "Zh==" is well formed but for its stray bits: 'h' is 33, or 100001, and the low four bits of
    // that digit belong to no byte.
    for (const std::string_view text : {"Zg", "Zg=", "Zm9", "Z===", "=Zg=", "Zg==Zg==", "Zm 9v",
                                        "Zm9v\n", "Zm-v", "Zh==", "Zm9="}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(base64_decode(text).has_value());
    }
}

}  // namespace
}  // namespace quarrix_cli
