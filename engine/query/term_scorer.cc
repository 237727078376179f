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

bool TermScorer::reads_freqs() const {
    return postings_.block_cursor().freq_reading() == FreqReadingOption::ReadFreq;
}

}  // namespace quarrix
