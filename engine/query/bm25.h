// BM25 with K1 = 1.2 and B = 0.75, every step in 32-bit floats in a fixed order: scores, their
// block maxima written at indexing time and their bounds read at search time must agree to
// the bit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/query/explanation.h"

namespace quarrix {

inline constexpr float BM25_K1 = 1.2f;
inline constexpr float BM25_B = 0.75f;
// The largest field norm (entry 255 of the field-norm table, 2013265944) as a float.
inline constexpr float BM25_MAX_TF = 2013265920.0f;

// ln(1 + (N − n + 0.5) / (n + 0.5)); n above N stops the thread.
float bm25_idf(uint64_t doc_freq, uint64_t doc_count);

class Searcher;
class Term;

class Bm25Weight {
  public:
    // For the terms of one field over every segment of the searcher: the idf of one term, or
    // the sum of the terms' idfs, with the field's average norm over all segments (deleted
    // documents counted). Built with the searcher (a search-library call).
    static Result<Bm25Weight> for_terms(const Searcher& searcher, const std::vector<Term>& terms);
    // for_terms of the one term `term`, whose document frequency over the searcher's segments
    // the caller has summed already.
    static Result<Bm25Weight> for_term_with_doc_freq(const Searcher& searcher,
                                                     const Term& term,
                                                     uint64_t doc_freq);
    // for_terms of `terms`, whose document frequencies over the searcher's segments, one per
    // term in the same order, the caller has summed already.
    static Result<Bm25Weight> for_terms_with_doc_freqs(const Searcher& searcher,
                                                       const std::vector<Term>& terms,
                                                       const std::vector<uint64_t>& doc_freqs);
    // For one term: its document frequency, the document count, the field's average norm.
    static Bm25Weight for_one_term(uint64_t doc_freq, uint64_t doc_count, float average_fieldnorm);
    static Bm25Weight from_idf(Explanation idf_explanation, float average_fieldnorm);

    Bm25Weight boost_by(float boost) const;
    // For bounding the block maxima of one segment. A block stores the pair that scores best
    // under the segment's own average norm, but this weight scores with the searcher's
    // average over all segments, under which another document of the block may score
    // higher. The returned weight scores every pair at least as high as this one does, and
    // ranks pairs as the segment's average does, so its score of the stored pair bounds the
    // whole block.
    Bm25Weight for_block_bounds(float segment_average_fieldnorm) const;

    // tf / (cache[id] + tf). Inline: scorers call it once per document.
    float term_freq_factor(uint8_t fieldnorm_id, uint32_t term_freq) const {
        const float tf = static_cast<float>(term_freq);
        return tf / (cache_[fieldnorm_id] + tf);
    }
    float score(uint8_t fieldnorm_id, uint32_t term_freq) const {
        return weight_ * term_freq_factor(fieldnorm_id, term_freq);
    }
    // The score at field-norm id 255 with the largest field norm as term frequency.
    float score_bound() const;
    float max_score() const { return score_bound(); }
    Explanation explain(uint8_t fieldnorm_id, uint32_t term_freq) const;

    float weight() const { return weight_; }
    float average_fieldnorm() const { return average_fieldnorm_; }
    const std::array<float, 256>& cache() const { return cache_; }
    // Built on each call: only explanations ask for it, and building its texts at every
    // query cost more than scoring a rare term.
    Explanation idf_explanation() const;

  private:
    // The counts one term's idf was computed from.
    struct IdfCounts {
        uint64_t doc_freq;
        uint64_t doc_count;
    };

    Bm25Weight(float idf, float average_fieldnorm);

    // Exactly one of the two is set: the counts of one term, or the explanation given to
    // from_idf, shared by the copies every segment's scorers make (boosted, block bounds).
    std::optional<IdfCounts> idf_counts_;
    std::shared_ptr<const Explanation> idf_explanation_;
    float idf_;
    float weight_;
    float average_fieldnorm_;
    // K1 × (1 − B + B × norm / average) per field-norm id.
    std::array<float, 256> cache_;
};

}  // namespace quarrix
