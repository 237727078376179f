/*
 * Makes random 16-byte segment ids and converts them to and from hexadecimal text. The text forms
 * write the bytes in order, high digit first, so the plain and hyphenated forms parse back to the
 * same id. The short and debug forms keep only 8 digits and cannot be turned back into an id.
 */
#include "engine/core/segment_id.h"

#include <fmt/format.h>
#include <uuid/uuid.h>

namespace quarrix {

namespace {

// Gives -1 for anything but a hexadecimal digit. Upper case is accepted, though ids are written in
// lower case.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

SegmentId SegmentId::generate_random() {
    std::array<uint8_t, 16> bytes;
    uuid_generate_random(bytes.data());
    return SegmentId(bytes);
}

Result<SegmentId, std::string> SegmentId::parse(std::string_view text) {
    const bool hyphenated = text.size() == 36;
    if (!hyphenated && text.size() != 32) {
        return Err{fmt::format("invalid length: expected 32 or 36 characters, found {}",
                               text.size())};
    }
    // Starts at zero because the digits are ORed in. `digit` counts digits only, so it falls
    // behind `i` at each hyphen: 36 characters less 4 hyphens give the 32 digits that fill 16
    // bytes.
    std::array<uint8_t, 16> bytes{};
    size_t digit = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-') {
                return Err{fmt::format("invalid group separator at position {}", i)};
            }
            continue;
        }
        const int v = hex_value(text[i]);
        if (v < 0) {
            return Err{fmt::format("invalid character '{}' at position {}", text[i], i)};
        }
        // An even digit is the high half of its byte: "1a" first sets 0x10, then ORs in 0x0a to
        // give 0x1a.
        bytes[digit / 2] = static_cast<uint8_t>(bytes[digit / 2] | (v << (digit % 2 ? 0 : 4)));
        ++digit;
    }
    return SegmentId(bytes);
}

std::string SegmentId::uuid_string() const {
    std::string out;
    out.reserve(32);
    for (uint8_t b : bytes_) {
        out += fmt::format("{:02x}", b);
    }
    return out;
}

std::string SegmentId::hyphenated() const {
    // 36 characters plus the terminating null that uuid_unparse_lower writes.
    char text[37];
    uuid_unparse_lower(bytes_.data(), text);
    return std::string(text, 36);
}

std::string SegmentId::short_uuid_string() const {
    return uuid_string().substr(0, 8);
}

std::string SegmentId::debug() const {
    return fmt::format("Seg(\"{}\")", short_uuid_string());
}

}  // namespace quarrix
