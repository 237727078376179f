// The query text as the grammar reads it: Unicode scalar values with their byte offsets, and
// the character classes of the query language.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrix::query_grammar {

// Past the last character. No character class contains it.
inline constexpr char32_t END_OF_TEXT = 0x110000;

// Rules work on characters; the values they give are cut from the original bytes, so a word
// comes out exactly as it was written.
class QueryText {
  public:
    // Nullopt when the text is not valid UTF-8 (or too long to index with 32-bit offsets).
    static std::optional<QueryText> decode(std::string_view utf8);

    size_t size() const { return chars_.size(); }
    // END_OF_TEXT at and past the end.
    char32_t at(size_t index) const { return index < chars_.size() ? chars_[index] : END_OF_TEXT; }
    // The bytes of the characters [from, to).
    std::string slice(size_t from, size_t to) const;

  private:
    explicit QueryText(std::string_view utf8) : utf8_(utf8) {}

    std::string_view utf8_;
    std::vector<char32_t> chars_;
    std::vector<size_t> offsets_;  // One per character, then the byte length.
};

// Unicode White_Space.
bool is_whitespace(char32_t c);
// Unicode Alphabetic.
bool is_letter(char32_t c);
// "0" to "9" only.
inline bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
// A letter, a number (general categories Nd, Nl, No), "_" or "-".
bool is_field_char(char32_t c);
// Anything but whitespace and the double quote ( ) : [ ] ^ { }.
bool is_word_char(char32_t c);
// A word character other than "-" and the grave accent.
bool is_word_start(char32_t c);

}  // namespace quarrix::query_grammar
