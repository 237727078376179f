#include "src/ui/json_writer.h"

#include <charconv>
#include <cstring>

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

// Whether any of the eight bytes of `word` needs a look: an escape (below 0x20, '"' or '\\')
// or a byte of a multi-byte sequence. Most paths and names are mostly plain ASCII.
bool needs_look(uint64_t word) {
    constexpr uint64_t ONES = 0x0101010101010101;
    constexpr uint64_t HIGHS = 0x8080808080808080;
    const auto has_zero = [](uint64_t w) { return (w - ONES) & ~w & HIGHS; };
    const uint64_t below_space = (word - 0x20 * ONES) & ~word & HIGHS;
    return ((word & HIGHS) | below_space | has_zero(word ^ ('"' * ONES)) |
            has_zero(word ^ ('\\' * ONES))) != 0;
}

}  // namespace

void JsonWriter::separate() {
    if (need_comma_) {
        out_ += ',';
    }
    need_comma_ = true;
}

void JsonWriter::null() {
    separate();
    out_ += "null";
}

void JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

void JsonWriter::number(uint64_t value) {
    separate();
    char digits[20];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, end);
}

void JsonWriter::string(std::string_view text) {
    separate();
    out_ += '"';
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < text.size();) {
        uint64_t word;
        if (text.size() - i >= sizeof word) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if (!needs_look(word)) {
                i += sizeof word;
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
        out_.append(text.data() + run, i - run);
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                out_ += fmt::format("\\u{:04x}", c);
        }
        run = ++i;
    }
    out_.append(text.data() + run, text.size() - run);
    out_ += '"';
}

void JsonWriter::begin_object() {
    separate();
    out_ += '{';
    need_comma_ = false;
}

void JsonWriter::key(std::string_view key) {
    separate();
    out_ += '"';
    out_ += key;
    out_ += "\":";
    need_comma_ = false;
}

void JsonWriter::end_object() {
    out_ += '}';
    need_comma_ = true;
}

void JsonWriter::begin_array() {
    separate();
    out_ += '[';
    need_comma_ = false;
}

void JsonWriter::end_array() {
    out_ += ']';
    need_comma_ = true;
}

}  // namespace vorlix::ui
