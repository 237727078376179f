// Checking and mending UTF-8 before the text reaches the segmenter and the converters, which
// read it as well-formed.
#include "src/idx_store/utf8.h"

#include <cstdint>

namespace vorlix::idx_store::utf8 {

namespace {

// The length of the well-formed character at `pos`, or 0.
size_t valid_length(std::string_view text, size_t pos) {
    // The cast matters where plain char is signed: a lead byte such as 0xC3 would otherwise be
    // negative and pass for ASCII. The index is not checked here, so each use below tests `left`
    // first, and `pos` must lie inside the text.
    const auto at = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const size_t left = text.size() - pos;
    const unsigned char b0 = at(0);
    if (b0 < 0x80) {
        return 1;
    }
    const auto in = [](unsigned char b, unsigned char lo, unsigned char hi) {
        return b >= lo && b <= hi;
    };
    // 0xC0 and 0xC1 could only begin overlong forms of values below 0x80, and 0x80 to 0xBF only
    // continue a character, so they all fall through to 0.
    if (in(b0, 0xC2, 0xDF)) {
        return left >= 2 && in(at(1), 0x80, 0xBF) ? 2 : 0;
    }
    if (in(b0, 0xE0, 0xEF)) {
        // After 0xE0 a second byte below 0xA0 would spell a value under 0x800, and after 0xED one
        // above 0x9F a surrogate: ED A0 80 would be U+D800 and gives 0.
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
        return left >= 3 && in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(b0, 0xF0, 0xF4)) {
        // The same narrowing for four bytes: F0 80 would begin an overlong form, F4 90 a value
        // past U+10FFFF.
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4
                                                                                                : 0;
    }
    return 0;
}

}  // namespace

// Takes `c` as it is, without a check for surrogates or range. U+FFFD, for example, becomes EF BF
// BD.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Needs well-formed text: next() trusts the lead byte and reads the bytes after it without looking
// at the end.
std::u32string decode(std::string_view text) {
    std::u32string out;
    size_t pos = 0;
    while (pos < text.size()) {
        out.push_back(next(text, pos));
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string make_valid(std::string text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t length = valid_length(text, pos);
        if (length == 0) {
            break;
        }
        pos += length;
    }
    // Valid text goes back in its own buffer; a second string is built only once a bad byte has
    // been found.
    if (pos == text.size()) {
        return text;
    }
    std::string out(text, 0, pos);
    while (pos < text.size()) {
        const size_t length = valid_length(text, pos);
        if (length == 0) {
            // Steps over one byte only, so a good character right after a bad byte is kept. "a",
            // E2, 82, "b" gives "a", two U+FFFD and "b".
            append(out, U'\uFFFD');
            ++pos;
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out;
}

}  // namespace vorlix::idx_store::utf8
