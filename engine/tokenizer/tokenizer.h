// Text analysis interfaces: a tokenizer cuts a text into a stream of tokens, and filters wrap
// a stream to change, drop or keep its tokens.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace quarrix {

struct Token {
    // Bytes [offset_from, offset_to) of the original text. Filters change the text, never the
    // offsets, so the text may be longer or shorter than the range.
    size_t offset_from = 0;
    size_t offset_to = 0;
    // Streams add one (wrapping) before each token, so a fresh token's maximum makes the first
    // token's position 0.
    size_t position = std::numeric_limits<size_t>::max();
    std::string text;
    size_t position_length = 1;

    // A fresh token with room for a typical word, so that refilling it rarely allocates.
    static Token fresh() {
        Token token;
        token.text.reserve(200);
        return token;
    }

    // "Token { offset_from: 0, offset_to: 5, position: 0, text: \"hello\", position_length: 1 }".
    std::string debug() const;

    friend bool operator==(const Token&, const Token&) = default;
};

// Owned by one thread. A stream may borrow the text it was made from and must not outlive it.
class TokenStream {
  public:
    TokenStream() = default;
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;
    virtual ~TokenStream() = default;

    // Moves to the next token; false when there is none.
    virtual bool advance() = 0;
    // The current token: meaningful only after an advance that returned true. Filter streams
    // answer with the token of the stream they wrap.
    virtual const Token& token() const = 0;
    virtual Token& token_mut() = 0;

    // Advances and returns the current token, or nullptr at the end.
    Token* next() { return advance() ? &token_mut() : nullptr; }

    // Calls sink(const Token&) with every remaining token, in order.
    template <class Sink>
    void process(Sink&& sink) {
        while (advance()) {
            sink(token());
        }
    }
};

using BoxTokenStream = std::unique_ptr<TokenStream>;

class Tokenizer {
  public:
    Tokenizer() = default;
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;
    virtual ~Tokenizer() = default;

    virtual std::unique_ptr<Tokenizer> box_clone() const = 0;
    // A stream over `text`, which must outlive it.
    virtual BoxTokenStream token_stream(std::string_view text) const = 0;
};

class TokenFilter {
  public:
    TokenFilter() = default;
    TokenFilter(const TokenFilter&) = delete;
    TokenFilter& operator=(const TokenFilter&) = delete;
    virtual ~TokenFilter() = default;

    virtual std::unique_ptr<TokenFilter> box_clone() const = 0;
    // A stream that wraps, and owns, `stream`.
    virtual BoxTokenStream transform(BoxTokenStream stream) const = 0;
};

using BoxTokenFilter = std::unique_ptr<TokenFilter>;

}  // namespace quarrix
