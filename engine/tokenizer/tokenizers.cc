/*
 * Turns a text into a stream of tokens for five tokenizers. Each token_stream call builds a stream
 * that the caller drives: advance() moves to the next token and returns false at the end, while
 * token() and token_mut() give the one object the stream holds, which the next advance() may
 * overwrite. The alphanumeric and whitespace tokenizers share one template and differ only in the
 * character test. The run and facet streams keep a view of the text, so the text must outlive
 * them.
 */
#include "engine/tokenizer/tokenizers.h"

#include <array>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "engine/common/debug_fmt.h"

namespace quarrix {

namespace {

bool is_alphanumeric_beyond_ascii(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
        return true;
    }
    // The Alphabetic property does not cover decimal digits or numbers such as ½, so these are
    // found by their general category.
    const int8_t category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

// Letters and digits are the common case, so ASCII never reaches ICU.
constexpr bool is_alphanumeric(UChar32 c) {
    // The negative value of an invalid sequence takes this branch too and matches no range, so it
    // gives false without ICU. For 0 to 0x7F the ICU call below is never reached, which lets
    // ASCII_TOKEN_CHARS evaluate this function at compile time.
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    return is_alphanumeric_beyond_ascii(c);
}

constexpr bool is_ascii_whitespace(UChar32 c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Tokens are the maximal runs of characters for which IsTokenChar holds; the character that
// ends a run is consumed with it. Bytes that are not valid UTF-8 read as a negative value,
// which is no letter or digit and no ASCII space.
template <bool (*IsTokenChar)(UChar32)>
class RunTokenStream final : public TokenStream {
  public:
    explicit RunTokenStream(std::string_view text) : text_(text), token_(Token::fresh()) {}

    // Skips characters that belong to no token, then reads one run to its end. In "Hello, wörld!"
    // the first call gives bytes 0 to 5 and leaves the cursor at 6, after the comma; the second
    // skips the space and gives 7 to 13, since ö takes two bytes.
    bool advance() override {
        token_.text.clear();
        token_.position += 1;
        const auto length = static_cast<int32_t>(text_.size());
        const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
        // A local cursor stays in a register through the byte loops.
        int32_t cursor = cursor_;
        int32_t start = cursor;
        for (;;) {
            if (cursor >= length) {
                // With the cursor kept at the end, a further call returns false at once.
                cursor_ = cursor;
                return false;
            }
            // Set before each read, because the read moves the cursor: when a token character is
            // found, start still points at its first byte.
            start = cursor;
            if (next_is_token_char(bytes, cursor, length)) {
                break;
            }
        }
        int32_t end = cursor;
        while (cursor < length && next_is_token_char(bytes, cursor, length)) {
            // Moves only after an accepted character, so the one that ends the run is passed by
            // the cursor but stays outside the token.
            end = cursor;
        }
        cursor_ = cursor;
        token_.offset_from = static_cast<size_t>(start);
        token_.offset_to = static_cast<size_t>(end);
        token_.text.assign(text_.substr(token_.offset_from, token_.offset_to - token_.offset_from));
        return true;
    }

    const Token& token() const override { return token_; }
    Token& token_mut() override { return token_; }

  private:
    // Reads the character at `cursor` and moves past it. An ASCII byte is its own character and
    // is looked up in a table, which spares most text the UTF-8 decoder and the range tests.
    static bool next_is_token_char(const uint8_t* bytes, int32_t& cursor, int32_t length) {
        const uint8_t byte = bytes[cursor];
        if (byte < 0x80) {
            ++cursor;
            return ASCII_TOKEN_CHARS[byte];
        }
        UChar32 c = 0;
        // Steps over at least one byte even when the sequence is invalid, so both loops in
        // advance() make progress.
        U8_NEXT(bytes, cursor, length, c);
        return IsTokenChar(c);
    }

    static constexpr std::array<bool, 0x80> ASCII_TOKEN_CHARS = [] {
        std::array<bool, 0x80> table{};
        for (UChar32 c = 0; c < 0x80; ++c) {
            table[c] = IsTokenChar(c);
        }
        return table;
    }();

    std::string_view text_;
    int32_t cursor_ = 0;
    Token token_;
};

constexpr bool is_not_ascii_whitespace(UChar32 c) {
    return !is_ascii_whitespace(c);
}

class RawTokenStream final : public TokenStream {
  public:
    explicit RawTokenStream(std::string_view text) : token_(Token::fresh()) {
        token_.text.assign(text);
        token_.offset_to = text.size();
        // The token is completed here, position included, because advance() merely reports it once
        // and counts nothing.
        token_.position = 0;
    }

    bool advance() override {
        const bool has_token = !consumed_;
        consumed_ = true;
        return has_token;
    }
    const Token& token() const override { return token_; }
    Token& token_mut() override { return token_; }

  private:
    Token token_;
    bool consumed_ = false;
};

class EmptyTokenStream final : public TokenStream {
  public:
    bool advance() override { return false; }
    const Token& token() const override { return token_; }
    Token& token_mut() override { return token_; }

  private:
    Token token_;
};

class FacetTokenStream final : public TokenStream {
  public:
    explicit FacetTokenStream(std::string_view encoded)
        : encoded_(encoded), token_(Token::fresh()) {}

    bool advance() override {
        switch (state_) {
            case State::RootNotGiven:
                // An empty facet has just the root, so the stream ends after this token.
                state_ = encoded_.empty() ? State::Finished : State::GivenUpTo;
                return true;
            case State::GivenUpTo: {
                // The search starts one byte on, to skip the separator at which the last prefix
                // ended. For a\0b\0c the prefixes end at 1, 3 and 5, and the appended pieces are
                // "a", "\0b" and "\0c". After a separator in last place nothing more is found, and
                // that separator becomes the final piece.
                const size_t next = encoded_.find('\0', given_up_to_ + 1);
                const size_t end = next == std::string_view::npos ? encoded_.size() : next;
                // The text is not cleared: each token extends the previous prefix.
                token_.text.append(encoded_.substr(given_up_to_, end - given_up_to_));
                given_up_to_ = end;
                if (next == std::string_view::npos) {
                    state_ = State::Finished;
                }
                return true;
            }
            case State::Finished:
                return false;
        }
        return false;
    }
    const Token& token() const override { return token_; }
    Token& token_mut() override { return token_; }

  private:
    enum class State { RootNotGiven, GivenUpTo, Finished };

    std::string_view encoded_;
    State state_ = State::RootNotGiven;
    size_t given_up_to_ = 0;
    Token token_;
};

}  // namespace

std::string Token::debug() const {
    return fmt::format(
        "Token {{ offset_from: {}, offset_to: {}, position: {}, text: {}, position_length: {} }}",
        offset_from, offset_to, position, debug_str(text), position_length);
}

// The tokenizer holds no state, so a new instance serves as the clone.
std::unique_ptr<Tokenizer> SimpleTokenizer::box_clone() const {
    return std::make_unique<SimpleTokenizer>();
}

BoxTokenStream SimpleTokenizer::token_stream(std::string_view text) const {
    return std::make_unique<RunTokenStream<is_alphanumeric>>(text);
}

std::unique_ptr<Tokenizer> WhitespaceTokenizer::box_clone() const {
    return std::make_unique<WhitespaceTokenizer>();
}

BoxTokenStream WhitespaceTokenizer::token_stream(std::string_view text) const {
    return std::make_unique<RunTokenStream<is_not_ascii_whitespace>>(text);
}

std::unique_ptr<Tokenizer> RawTokenizer::box_clone() const {
    return std::make_unique<RawTokenizer>();
}

BoxTokenStream RawTokenizer::token_stream(std::string_view text) const {
    return std::make_unique<RawTokenStream>(text);
}

std::unique_ptr<Tokenizer> EmptyTokenizer::box_clone() const {
    return std::make_unique<EmptyTokenizer>();
}

BoxTokenStream EmptyTokenizer::token_stream(std::string_view) const {
    return std::make_unique<EmptyTokenStream>();
}

std::unique_ptr<Tokenizer> FacetTokenizer::box_clone() const {
    return std::make_unique<FacetTokenizer>();
}

BoxTokenStream FacetTokenizer::token_stream(std::string_view text) const {
    return std::make_unique<FacetTokenStream>(text);
}

}  // namespace quarrix
