/*
 * Builds a stream from the inside out, the tokenizer's first and then each filter around the
 * result so far, and copies an analyzer by cloning its parts.
 */
#include "engine/tokenizer/text_analyzer.h"

namespace quarrix {

TextAnalyzer::TextAnalyzer(std::unique_ptr<Tokenizer> tokenizer)
    : tokenizer_(std::move(tokenizer)) {}

TextAnalyzer::TextAnalyzer(const TextAnalyzer& other) : tokenizer_(other.tokenizer_->box_clone()) {
    filters_.reserve(other.filters_.size());
    for (const BoxTokenFilter& filter : other.filters_) {
        filters_.push_back(filter->box_clone());
    }
}

// The full copy is made before the move assignment, so a clone that throws leaves this analyzer
// unchanged.
TextAnalyzer& TextAnalyzer::operator=(const TextAnalyzer& other) {
    if (this != &other) {
        *this = TextAnalyzer(other);
    }
    return *this;
}

// Moves the tokenizer and filters into the result, so the analyzer it was called on is spent.
TextAnalyzer TextAnalyzer::filter(BoxTokenFilter filter) && {
    filters_.push_back(std::move(filter));
    return std::move(*this);
}

BoxTokenStream TextAnalyzer::token_stream(std::string_view text) const {
    BoxTokenStream stream = tokenizer_->token_stream(text);
    for (const BoxTokenFilter& filter : filters_) {
        stream = filter->transform(std::move(stream));
    }
    return stream;
}

}  // namespace quarrix
