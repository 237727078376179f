#include "engine/query/term_scorer.h"

#include <utility>

namespace quarrix {

TermScorer::TermScorer(SegmentPostings postings,
                       FieldNormReader fieldnorm_reader,
                       Bm25Weight weight,
                       std::optional<Bm25Weight> block_bounds)
    : postings_(std::move(postings)),
      fieldnorm_reader_(std::move(fieldnorm_reader)),
      weight_(std::move(weight)),
      block_bounds_(std::move(block_bounds)) {}

Score TermScorer::score() {
    return weight_.score(fieldnorm_reader_.fieldnorm_id(doc()), postings_.term_freq());
}

Score TermScorer::block_score_bound() {
    if (!block_bounds_) {
        return weight_.score_bound();
    }
    return postings_.block_cursor().block_max_score(fieldnorm_reader_, *block_bounds_);
}

DocId TermScorer::block_last_doc() const {
    return postings_.block_cursor().skip_reader().last_doc_in_block();
}

bool TermScorer::reads_freqs() const {
    return postings_.block_cursor().freq_reading() == FreqReadingOption::ReadFreq;
}

}  // namespace quarrix
