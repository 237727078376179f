// The stock token filters. None of them changes offsets or positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/tokenizer/tokenizer.h"

namespace quarrix {

// Drops tokens whose text is `limit` bytes or longer. Positions are not renumbered, so a
// dropped token leaves a gap.
class RemoveLongFilter final : public TokenFilter {
  public:
    explicit RemoveLongFilter(size_t limit) : limit_(limit) {}

    std::unique_ptr<TokenFilter> box_clone() const override;
    BoxTokenStream transform(BoxTokenStream stream) const override;

  private:
    size_t limit_;
};

// Lower-cases each character by its full Unicode mapping, one character at a time (no context
// rules: a capital sigma always becomes σ; İ becomes i followed by U+0307). ASCII text is
// changed in place.
class LowerCaser final : public TokenFilter {
  public:
    std::unique_ptr<TokenFilter> box_clone() const override;
    BoxTokenStream transform(BoxTokenStream stream) const override;
};

// The languages that have a published Snowball stemming algorithm, in this order.
enum class StemmerLanguage : uint8_t {
    Arabic,
    Danish,
    Dutch,
    English,
    Finnish,
    French,
    German,
    Greek,
    Hungarian,
    Italian,
    Norwegian,
    Portuguese,
    Romanian,
    Russian,
    Spanish,
    Swedish,
    Tamil,
    Turkish,
};

// Replaces each token's text by its Snowball stem, seeing the text as the filters before it
// left it (lower-case it first: the algorithms expect lower case). Each stream owns its own
// stemmer, which is not safe to share between threads.
class Stemmer final : public TokenFilter {
  public:
    explicit Stemmer(StemmerLanguage language) : language_(language) {}

    std::unique_ptr<TokenFilter> box_clone() const override;
    BoxTokenStream transform(BoxTokenStream stream) const override;

  private:
    StemmerLanguage language_;
};

}  // namespace quarrix
