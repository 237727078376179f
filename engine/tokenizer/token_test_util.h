// Helpers for the tokenizer tests: a stream's tokens as plain values.
#pragma once

#include <string>
#include <vector>

#include "engine/tokenizer/tokenizer.h"

namespace quarrix::testing {

// Leaves out position_length, so comparisons of these values say nothing about it.
struct SeenToken {
    std::string text;
    size_t offset_from;
    size_t offset_to;
    size_t position;

    friend bool operator==(const SeenToken&, const SeenToken&) = default;
    // GoogleTest prints failed comparisons with this, for example {hello 0..5 @0}.
    friend std::ostream& operator<<(std::ostream& out, const SeenToken& token) {
        return out << "{" << token.text << " " << token.offset_from << ".." << token.offset_to
                   << " @" << token.position << "}";
    }
};

// Reads the stream to its end. The fields are copied at each step because a stream may refill the
// same Token on the next advance.
inline std::vector<SeenToken> tokens_of(TokenStream& stream) {
    std::vector<SeenToken> tokens;
    stream.process([&](const Token& token) {
        tokens.push_back({token.text, token.offset_from, token.offset_to, token.position});
    });
    return tokens;
}

inline std::vector<std::string> texts_of(TokenStream& stream) {
    std::vector<std::string> texts;
    while (const Token* token = stream.next()) {
        texts.push_back(token->text);
    }
    return texts;
}

}  // namespace quarrix::testing
