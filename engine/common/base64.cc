/*
 * Converts between bytes and base64 text, refusing any text that is not a canonical encoding.
 * Decoding first checks the whole text (alphabet, place and amount of padding, unused bits of the
 * last symbol) and only then produces bytes, so the conversion loop needs no error path. Encoding
 * leaves unused bits at zero and pads each last group, which is what those checks demand.
 */
#include "engine/common/base64.h"

#include <algorithm>

#include <fmt/format.h>

namespace quarrix {

namespace {

constexpr uint8_t PADDING = '=';
// Lies outside the symbol values 0 to 63, so it cannot be mistaken for one.
constexpr uint8_t NOT_A_SYMBOL = 0xFF;

// The inverse of ALPHABET in encode_base64; the two must agree. For example "Z" gives 25, "g"
// gives 32 and "9" gives 61.
constexpr uint8_t symbol_value(uint8_t byte) {
    if (byte >= 'A' && byte <= 'Z') {
        return static_cast<uint8_t>(byte - 'A');
    }
    if (byte >= 'a' && byte <= 'z') {
        return static_cast<uint8_t>(byte - 'a' + 26);
    }
    if (byte >= '0' && byte <= '9') {
        return static_cast<uint8_t>(byte - '0' + 52);
    }
    if (byte == '+') {
        return 62;
    }
    if (byte == '/') {
        return 63;
    }
    return NOT_A_SYMBOL;
}

Base64DecodeError error_at(Base64DecodeError::Kind kind, size_t offset, uint8_t byte) {
    return Base64DecodeError{kind, offset, byte};
}

}  // namespace

std::string Base64DecodeError::debug() const {
    switch (kind) {
        case Kind::InvalidByte:
            return fmt::format("InvalidByte({}, {})", offset, byte);
        case Kind::InvalidLength:
            return "InvalidLength";
        case Kind::InvalidLastSymbol:
            return fmt::format("InvalidLastSymbol({}, {})", offset, byte);
    }
    // Reached only if kind holds a value outside its enumerators.
    return "InvalidLength";
}

Result<std::vector<uint8_t>, Base64DecodeError> decode_base64(std::string_view text) {
    const auto byte_at = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    size_t symbols = 0;
    while (symbols < text.size() && byte_at(symbols) != PADDING) {
        if (symbol_value(byte_at(symbols)) == NOT_A_SYMBOL) {
            return Err{error_at(Base64DecodeError::Kind::InvalidByte, symbols, byte_at(symbols))};
        }
        ++symbols;
    }
    // Only padding may follow the first "=": a symbol after it makes that "=" misplaced.
    for (size_t i = symbols; i < text.size(); ++i) {
        if (byte_at(i) != PADDING) {
            return Err{error_at(Base64DecodeError::Kind::InvalidByte, symbols, PADDING)};
        }
    }
    const size_t padding = text.size() - symbols;
    const size_t tail = symbols % 4;
    // A single left-over symbol carries 6 bits, less than a byte. This must come before the
    // padding checks: for "Z===" needed_padding would be 3 and the text would look complete.
    if (tail == 1) {
        return Err{Base64DecodeError{}};
    }
    // The outer remainder turns 4 into 0 for whole groups; a tail of 2 needs two signs and a tail
    // of 3 needs one.
    const size_t needed_padding = (4 - tail) % 4;
    // The error names the first surplus sign: "Zg===" has two symbols and needs two signs, so the
    // offset is 4.
    if (padding > needed_padding) {
        return Err{
            error_at(Base64DecodeError::Kind::InvalidByte, symbols + needed_padding, PADDING)};
    }
    if (padding != 0 && padding < needed_padding) {
        return Err{Base64DecodeError{}};
    }
    if (tail != 0) {
        // Two symbols carry 12 bits for one byte, three carry 18 for two: the rest must be 0.
        const uint8_t last = byte_at(symbols - 1);
        const uint8_t unused_bits = tail == 2 ? 0x0F : 0x03;
        // In "Zh" the last symbol is 33, whose low four bits are 1, so it is refused; "Zg" ends in
        // 32, whose low four bits are 0.
        if ((symbol_value(last) & unused_bits) != 0) {
            return Err{error_at(Base64DecodeError::Kind::InvalidLastSymbol, symbols - 1, last)};
        }
    }

    std::vector<uint8_t> out;
    // An upper bound: three bytes for each whole group and at most two for the tail.
    out.reserve(symbols / 4 * 3 + 2);
    uint32_t bits = 0;
    int bit_count = 0;
    for (size_t i = 0; i < symbols; ++i) {
        bits = (bits << 6) | symbol_value(byte_at(i));
        bit_count += 6;
        // At most 6 bits are left over between symbols, so one symbol completes at most one byte.
        // For "Zg", 25 and 32 combine to 1632, and shifting out the 4 spare bits gives 102, the
        // letter "f".
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> bit_count));
            bits &= (1u << bit_count) - 1;
        }
    }
    return out;
}

std::string encode_base64(std::span<const uint8_t> bytes) {
    static constexpr std::string_view ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        // Bytes absent from a short last group stay zero, so its last symbol passes the decoder's
        // check for unused bits.
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (count > 1) {
            group |= uint32_t{bytes[i + 1]} << 8;
        }
        if (count > 2) {
            group |= uint32_t{bytes[i + 2]};
        }
        // n bytes fill n + 1 symbols; padding stands for the rest of the group.
        for (size_t symbol = 0; symbol < 4; ++symbol) {
            // The shifts 18, 12, 6 and 0 take the symbols from the top. For one byte, count is 1:
            // symbols 0 and 1 are written, then two padding signs.
            text.push_back(symbol <= count ? ALPHABET[(group >> (18 - 6 * symbol)) & 0x3F]
                                           : static_cast<char>(PADDING));
        }
    }
    return text;
}

}  // namespace quarrix
