// Base64 with the standard alphabet (A–Z, a–z, 0–9, "+", "/") and "=" padding, as query
// texts and JSON documents write byte values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/result.h"

namespace quarrix {

// Why a text is not base64. `offset` and `byte` name the offending input byte; they are 0 for
// InvalidLength.
struct Base64DecodeError {
    enum class Kind : uint8_t {
        // A byte outside the alphabet, or "=" where padding cannot stand.
        InvalidByte,
        // A symbol count that no byte string encodes to (one symbol left over after the
        // groups of four), or padding that stops short of a whole group.
        InvalidLength,
        // The last symbol carries bits beyond the decoded bytes: the text is not the canonical
        // encoding of any byte string.
        InvalidLastSymbol,
    };

    Kind kind = Kind::InvalidLength;
    size_t offset = 0;
    uint8_t byte = 0;

    // "InvalidLength", "InvalidByte(3, 33)", "InvalidLastSymbol(2, 66)".
    std::string debug() const;
    friend bool operator==(const Base64DecodeError&, const Base64DecodeError&) = default;
};

// Padding is optional, but when present it must complete the last group of four exactly.
// No whitespace is skipped.
Result<std::vector<uint8_t>, Base64DecodeError> decode_base64(std::string_view text);

// Always padded to whole groups of four, which decode_base64 reads back.
std::string encode_base64(std::span<const uint8_t> bytes);

}  // namespace quarrix
