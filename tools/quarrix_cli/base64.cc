/*
 * Turns bytes into padded base64 text and back. Both directions pass through a 24-bit group: three
 * bytes on one side, four 6-bit digits on the other. The decoder's lookup table is built at
 * compile time from the same alphabet the encoder indexes, so the two cannot drift apart. Decoding
 * is strict: text the encoder could not have written is refused as a whole, with no partial
 * result.
 */
#include "tools/quarrix_cli/base64.h"

#include <array>

namespace quarrix_cli {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t NOT_BASE64 = -1;

constexpr std::array<int8_t, 256> decoding_table() {
    std::array<int8_t, 256> table{};
    // Zero is the digit value of 'A', so characters outside the alphabet need a mark of their own.
    table.fill(NOT_BASE64);
    for (size_t i = 0; i < ALPHABET.size(); ++i) {
        table[static_cast<uint8_t>(ALPHABET[i])] = static_cast<int8_t>(i);
    }
    return table;
}
constexpr std::array<int8_t, 256> DECODING = decoding_table();

}  // namespace

std::string base64_encode(quarrix::Bytes bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group =
            (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | uint32_t{bytes[i + 2]};
        for (int shift = 18; shift >= 0; shift -= 6) {
            text.push_back(ALPHABET[(group >> shift) & 0x3F]);
        }
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte needs two digits, two need three, the missing low bits being zero: "f"
        // (0x66) gives 25 and 32, hence "Zg==".
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (rest == 2) {
            group |= uint32_t{bytes[i + 1]} << 8;
        }
        text.push_back(ALPHABET[(group >> 18) & 0x3F]);
        text.push_back(ALPHABET[(group >> 12) & 0x3F]);
        text.push_back(rest == 2 ? ALPHABET[(group >> 6) & 0x3F] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        size_t padding = 0;
        if (last) {
            // Only these two places may hold '='. Anywhere else, as in "Z===" or an earlier group,
            // it reaches the table lookup and is refused.
            padding = text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
        }
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j) {
            // A padded place counts as a zero digit, so the group is always 24 bits wide and its
            // first byte sits at bit 16.
            int8_t sextet = 0;
            if (j < 4 - padding) {
                sextet = DECODING[static_cast<uint8_t>(text[i + j])];
                if (sextet == NOT_BASE64) {
                    return std::nullopt;
                }
            }
            group = (group << 6) | static_cast<uint32_t>(sextet);
        }
        // The bits below the last byte kept must be zero, or two texts would give the same
        // bytes.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(group >> 16));
        if (padding < 2) {
            bytes.push_back(static_cast<uint8_t>(group >> 8));
        }
        if (padding < 1) {
            bytes.push_back(static_cast<uint8_t>(group));
        }
    }
    return bytes;
}

}  // namespace quarrix_cli
