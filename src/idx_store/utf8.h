// Small UTF-8 helpers of the text layer: decoding one character, checking and mending text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlix::idx_store::utf8 {

// Decodes the character at `pos` of valid UTF-8 text and moves `pos` past it.
inline char32_t next(std::string_view text, size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    const auto cont = [&](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]) & 0x3F);
    };
    char32_t c;
    if (b0 < 0xE0) {
        c = (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
        pos += 2;
    } else if (b0 < 0xF0) {
        c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
        pos += 3;
    } else {
        c = (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
        pos += 4;
    }
    return c;
}

void append(std::string& out, char32_t c);

// The characters of valid UTF-8 text.
std::u32string decode(std::string_view text);

bool is_ascii(std::string_view text);

// The text with every byte that does not begin a well-formed character (overlong forms,
// surrogates and values past U+10FFFF included) replaced by U+FFFD; valid text is unchanged.
std::string make_valid(std::string text);

}  // namespace vorlix::idx_store::utf8
