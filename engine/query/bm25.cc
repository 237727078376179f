#include "engine/query/bm25.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/common/panic.h"
#include "engine/fieldnorm/fieldnorm_code.h"

namespace quarrix {

namespace {

constexpr float K1_PLUS_ONE = 2.2f;
constexpr float ONE_MINUS_B = 0.25f;

// A field whose documents hold no tokens at all (a numeric field with norms, say) would
// otherwise divide 0 by 0 and give NaN scores.
float usable_average(float average_fieldnorm) {
    return average_fieldnorm == 0.0f ? 1.0f : average_fieldnorm;
}

std::array<float, 256> norm_cache(float average_fieldnorm) {
    std::array<float, 256> cache{};
    for (size_t i = 0; i < cache.size(); ++i) {
        cache[i] = ((static_cast<float>(FIELDNORM_ID_TO_VALUE[i]) * BM25_B) / average_fieldnorm +
                    ONE_MINUS_B) *
                   BM25_K1;
    }
    return cache;
}

}  // namespace

float bm25_idf(uint64_t doc_freq, uint64_t doc_count) {
    QX_CHECK(doc_freq <= doc_count, fmt::format("{} >= {}", doc_count, doc_freq));
    const float x =
        (static_cast<float>(doc_count - doc_freq) + 0.5f) / (static_cast<float>(doc_freq) + 0.5f);
    return std::log(x + 1.0f);
}

Bm25Weight::Bm25Weight(float idf, float average_fieldnorm)
    : idf_(idf),
      weight_(idf * K1_PLUS_ONE),
      average_fieldnorm_(usable_average(average_fieldnorm)),
      cache_(norm_cache(average_fieldnorm_)) {}

Bm25Weight Bm25Weight::for_one_term(uint64_t doc_freq,
                                    uint64_t doc_count,
                                    float average_fieldnorm) {
    Bm25Weight weight(bm25_idf(doc_freq, doc_count), average_fieldnorm);
    weight.idf_counts_ = IdfCounts{doc_freq, doc_count};
    return weight;
}

Bm25Weight Bm25Weight::from_idf(Explanation idf_explanation, float average_fieldnorm) {
    Bm25Weight weight(idf_explanation.value, average_fieldnorm);
    weight.idf_explanation_ = std::make_shared<const Explanation>(std::move(idf_explanation));
    return weight;
}

Explanation Bm25Weight::idf_explanation() const {
    if (!idf_counts_) {
        QX_CHECK(idf_explanation_ != nullptr, "a BM25 weight without its idf's explanation");
        return *idf_explanation_;
    }
    Explanation explanation("idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))", idf_);
    explanation.add_const("n, number of docs containing this term",
                          static_cast<float>(idf_counts_->doc_freq));
    explanation.add_const("N, total number of docs", static_cast<float>(idf_counts_->doc_count));
    return explanation;
}

Bm25Weight Bm25Weight::boost_by(float boost) const {
    Bm25Weight boosted = *this;
    boosted.weight_ = weight_ * boost;
    return boosted;
}

Bm25Weight Bm25Weight::for_block_bounds(float segment_average_fieldnorm) const {
    // With c = min(1, segment average / searcher average), c x the segment's cache entry is
    // at most the searcher's entry for every norm (both the 1 - B part and the norm part
    // shrink), so every score rises; and tf / (c x C + tf) orders pairs as tf / C does, the
    // order in which the block's best pair was chosen. Taking c a little smaller absorbs the
    // roundings of the two caches.
    const float segment_average = usable_average(segment_average_fieldnorm);
    Bm25Weight bounds = *this;
    bounds.cache_ = norm_cache(segment_average);
    if (segment_average == average_fieldnorm_) {
        return bounds;
    }
    float scale = std::min(1.0f, segment_average / average_fieldnorm_);
    if (!(scale > 0.0f)) {
        return bounds;
    }
    scale *= 1.0f - 1e-5f;
    for (float& entry : bounds.cache_) {
        entry *= scale;
    }
    return bounds;
}

float Bm25Weight::score_bound() const {
    return weight_ * (BM25_MAX_TF / (cache_[255] + BM25_MAX_TF));
}

Explanation Bm25Weight::explain(uint8_t fieldnorm_id, uint32_t term_freq) const {
    const float factor = term_freq_factor(fieldnorm_id, term_freq);
    Explanation tf_explanation("freq / (freq + k1 * (1 - b + b * dl / avgdl))", factor);
    tf_explanation.add_const("freq, occurrences of term within document",
                             static_cast<float>(term_freq));
    tf_explanation.add_const("k1, term saturation parameter", BM25_K1);
    tf_explanation.add_const("b, length normalization parameter", BM25_B);
    tf_explanation.add_const("dl, length of field",
                             static_cast<float>(FIELDNORM_ID_TO_VALUE[fieldnorm_id]));
    tf_explanation.add_const("avgdl, average length of field", average_fieldnorm_);

    Explanation explanation("TermQuery, product of...", weight_ * factor);
    explanation.add_const("(K1+1)", K1_PLUS_ONE);
    explanation.add_detail(idf_explanation());
    explanation.add_detail(std::move(tf_explanation));
    return explanation;
}

}  // namespace quarrix
