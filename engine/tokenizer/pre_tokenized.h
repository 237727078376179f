// Text whose tokens the caller made: indexed as given, stored with its text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/json.h"
#include "engine/common/result.h"
#include "engine/tokenizer/tokenizer.h"

namespace quarrix {

struct PreTokenizedString {
    std::string text;
    // In stream order.
    std::vector<Token> tokens;

    // Compact JSON, keys in this order: {"text":…,"tokens":[{"offset_from":…,"offset_to":…,
    // "position":…,"text":…,"position_length":…}]}. Fails when a text is not UTF-8.
    Result<std::string, JsonError> to_json() const;
    // Every key above is required, a repeated key is refused, other keys are ignored.
    static Result<PreTokenizedString, JsonError> from_json(std::string_view json);

    // "PreTokenizedString { text: \"…\", tokens: [Token { … }] }".
    std::string debug() const;

    friend bool operator==(const PreTokenizedString&, const PreTokenizedString&) = default;
};

// Hands out the caller's tokens unchanged (offsets and positions included).
class PreTokenizedStream final : public TokenStream {
  public:
    explicit PreTokenizedStream(PreTokenizedString tokenized) : tokenized_(std::move(tokenized)) {}

    bool advance() override;
    // Stops the thread when called before the first advance.
    const Token& token() const override;
    Token& token_mut() override;

  private:
    size_t current_index() const;

    PreTokenizedString tokenized_;
    int64_t current_ = -1;
};

}  // namespace quarrix
