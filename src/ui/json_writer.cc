#include "src/ui/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

namespace vorlix::ui {

namespace {

// The length of the UTF-8 sequence that starts at `i`, or 0 when it is not one: overlong
// forms, surrogates and values past U+10FFFF are refused as well as stray bytes.
size_t utf8_sequence(std::string_view text, size_t i) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The offset of the first byte in the 16 at `p` that needs a look (an escape: below 0x20, '"'
// or '\\'; or a byte of a multi-byte sequence), or 16. Most paths and names are mostly
// plain ASCII.
size_t plain_prefix16(const char* p) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compare: bytes from 0x80 up are negative, so they count as below 0x20 too.
    const __m128i look = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(look));
    return mask == 0 ? 16 : static_cast<size_t>(__builtin_ctz(mask));
#else
    for (size_t i = 0; i < 16; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
            return i;
        }
    }
    return 16;
#endif
}

}  // namespace

char* JsonWriter::room(size_t bytes) {
    if (out_.size() - length_ < bytes) {
        // The room is written before it is read, so it is not filled first.
        out_.resize_and_overwrite(std::max(2 * out_.size(), length_ + bytes + 256),
                                  [](char*, size_t size) { return size; });
    }
    return out_.data() + length_;
}

void JsonWriter::put(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    length_ += bytes.size();
}

void JsonWriter::separate() {
    if (need_comma_) {
        put(",");
    }
    need_comma_ = true;
}

void JsonWriter::null() {
    separate();
    put("null");
}

void JsonWriter::boolean(bool value) {
    separate();
    put(value ? "true" : "false");
}

void JsonWriter::number(uint64_t value) {
    separate();
    char* out = room(20);
    length_ = static_cast<size_t>(std::to_chars(out, out + 20, value).ptr - out_.data());
}

void JsonWriter::string(std::string_view text) {
    separate();
    // The longest form of a byte is \u00XX; the quotes are the two more.
    char* const begin = room(6 * text.size() + 2);
    char* out = begin;
    *out++ = '"';
    size_t run = 0;  // start of the bytes not yet copied
    const auto flush = [&](size_t end) {
        std::memcpy(out, text.data() + run, end - run);
        out += end - run;
    };
    for (size_t i = 0; i < text.size();) {
        if (text.size() - i >= 16) {
            const size_t plain = plain_prefix16(text.data() + i);
            i += plain;
            if (plain == 16) {
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = utf8_sequence(text, i);
            if (length == 0) {
                if (!error_) {
                    error_ = fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", i, c);
                }
                return;
            }
            i += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        flush(i);
        *out++ = '\\';
        switch (c) {
            case '"':
            case '\\':
                *out++ = static_cast<char>(c);
                break;
            case '\b':
                *out++ = 'b';
                break;
            case '\f':
                *out++ = 'f';
                break;
            case '\n':
                *out++ = 'n';
                break;
            case '\r':
                *out++ = 'r';
                break;
            case '\t':
                *out++ = 't';
                break;
            default: {
                static constexpr char HEX[] = "0123456789abcdef";
                const char escape[] = {'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
                std::memcpy(out, escape, sizeof escape);
                out += sizeof escape;
            }
        }
        run = ++i;
    }
    flush(text.size());
    *out++ = '"';
    length_ += static_cast<size_t>(out - begin);
}

void JsonWriter::begin_object() {
    separate();
    put("{");
    need_comma_ = false;
}

void JsonWriter::key(std::string_view key) {
    separate();
    char* out = room(key.size() + 3);
    *out++ = '"';
    std::memcpy(out, key.data(), key.size());
    out[key.size()] = '"';
    out[key.size() + 1] = ':';
    length_ += key.size() + 3;
    need_comma_ = false;
}

void JsonWriter::end_object() {
    put("}");
    need_comma_ = true;
}

void JsonWriter::begin_array() {
    separate();
    put("[");
    need_comma_ = false;
}

void JsonWriter::end_array() {
    put("]");
    need_comma_ = true;
}

}  // namespace vorlix::ui
