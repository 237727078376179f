// The stock tokenizers. Offsets are byte offsets into the text, read as UTF-8.
#pragma once

#include "engine/tokenizer/tokenizer.h"

namespace quarrix {

// Maximal runs of Unicode alphanumeric characters (the Alphabetic property or the number
// categories Nd, Nl, No); everything else separates. "v1.2_x" gives v1, 2, x; a run of
// Chinese characters is one token.
class SimpleTokenizer final : public Tokenizer {
  public:
    std::unique_ptr<Tokenizer> box_clone() const override;
    BoxTokenStream token_stream(std::string_view text) const override;
};

// Runs of characters other than the five ASCII spaces (space, tab, line feed, form feed,
// carriage return). Vertical tab and non-ASCII spaces belong to tokens.
class WhitespaceTokenizer final : public Tokenizer {
  public:
    std::unique_ptr<Tokenizer> box_clone() const override;
    BoxTokenStream token_stream(std::string_view text) const override;
};

// The whole text as one token, even when it is empty.
class RawTokenizer final : public Tokenizer {
  public:
    std::unique_ptr<Tokenizer> box_clone() const override;
    BoxTokenStream token_stream(std::string_view text) const override;
};

// No token at all: for fields whose analyzer is unknown.
class EmptyTokenizer final : public Tokenizer {
  public:
    std::unique_ptr<Tokenizer> box_clone() const override;
    BoxTokenStream token_stream(std::string_view text) const override;
};

// Over a facet's encoded form: the root (empty text), then every prefix of whole segments in
// encoded form; a/b/c gives "", "a", "a\0b", "a\0b\0c". Offsets stay 0 and the position keeps
// its fresh value: facet postings record documents only.
class FacetTokenizer final : public Tokenizer {
  public:
    std::unique_ptr<Tokenizer> box_clone() const override;
    BoxTokenStream token_stream(std::string_view text) const override;
};

}  // namespace quarrix
