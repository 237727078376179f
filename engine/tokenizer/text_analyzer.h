// An analyzer: one tokenizer followed by token filters, the first filter added seeing the
// tokenizer's tokens and the last one producing the stream the caller reads.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tokenizer/tokenizer.h"

namespace quarrix {

// A value type: copying it copies the tokenizer and every filter, so copies share no state.
class TextAnalyzer {
  public:
    explicit TextAnalyzer(std::unique_ptr<Tokenizer> tokenizer);

    TextAnalyzer(const TextAnalyzer& other);
    TextAnalyzer& operator=(const TextAnalyzer& other);
    TextAnalyzer(TextAnalyzer&&) noexcept = default;
    TextAnalyzer& operator=(TextAnalyzer&&) noexcept = default;
    ~TextAnalyzer() = default;

    // This analyzer with `filter` appended after the existing filters.
    TextAnalyzer filter(BoxTokenFilter filter) &&;

    // The tokenizer's stream over `text` wrapped by each filter in order; `text` must outlive it.
    BoxTokenStream token_stream(std::string_view text) const;
    // A temporary text would be gone before the stream is read.
    BoxTokenStream token_stream(std::same_as<std::string> auto&& text) const = delete;

  private:
    std::unique_ptr<Tokenizer> tokenizer_;
    std::vector<BoxTokenFilter> filters_;
};

}  // namespace quarrix
