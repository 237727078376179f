/*
 * Decodes UTF-8 once into code points and matching byte offsets, so rules can test characters by
 * index while slice copies the original bytes. QueryText holds only a view, so the caller's buffer
 * must outlive it. The character tests keep no state and build on one another.
 */
#include "engine/query_grammar/query_text.h"

#include <cstdint>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quarrix::query_grammar {

std::optional<QueryText> QueryText::decode(std::string_view utf8) {
    // ICU's decoder indexes with int32_t.
    if (utf8.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return std::nullopt;
    }
    QueryText text(utf8);
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    // A character takes at least one byte, so the byte count bounds both vectors.
    text.chars_.reserve(utf8.size());
    text.offsets_.reserve(utf8.size() + 1);
    int32_t index = 0;
    while (index < length) {
        // Stored before U8_NEXT, which moves index past the character.
        text.offsets_.push_back(static_cast<size_t>(index));
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        // Negative for ill-formed sequences, surrogates and overlong forms included.
        if (c < 0) {
            return std::nullopt;
        }
        text.chars_.push_back(static_cast<char32_t>(c));
    }
    // Lets a slice end at size(): "é:x" has offsets 0, 2, 3, 4, so slice(2, 3) copies byte 3, "x".
    text.offsets_.push_back(utf8.size());
    return text;
}

// Needs from <= to <= size(), as neither index is checked.
std::string QueryText::slice(size_t from, size_t to) const {
    return std::string(utf8_.substr(offsets_[from], offsets_[to] - offsets_[from]));
}

bool is_whitespace(char32_t c) {
    return c < END_OF_TEXT && u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_letter(char32_t c) {
    return c < END_OF_TEXT && u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_field_char(char32_t c) {
    if (c == '_' || c == '-' || is_letter(c)) {
        return true;
    }
    if (c >= END_OF_TEXT) {
        return false;
    }
    const int8_t category = u_charType(static_cast<UChar32>(c));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

bool is_word_char(char32_t c) {
    // The end must be refused here, because the default case below accepts whatever the switch
    // does not name.
    if (c >= END_OF_TEXT || is_whitespace(c)) {
        return false;
    }
    switch (c) {
        case '"':
        case '(':
        case ')':
        case ':':
        case '[':
        case ']':
        case '^':
        case '{':
        case '}':
            return false;
        default:
            return true;
    }
}

bool is_word_start(char32_t c) {
    return c != '-' && c != '`' && is_word_char(c);
}

}  // namespace quarrix::query_grammar
