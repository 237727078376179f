/*
 * Scores one term's postings in a segment, either a document at a time or for the rest of a
 * decoded block in one pass. Both ways join a document's fieldnorm id with its term frequency
 * through the same BM25 weight and must agree to the bit. The scorer also holds a pointer to the
 * weight that bounds its blocks, which may lie inside the scorer itself and so is found anew on
 * every move.
 */
#include "engine/query/term_scorer.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "engine/common/panic.h"

namespace quarrix {

TermScorer::TermScorer(SegmentPostings&& postings,
                       FieldNormReader&& fieldnorm_reader,
                       Bm25Weight&& weight,
                       BlockBounds bounds,
                       std::optional<Bm25Weight>&& segment_bounds)
    : postings_(std::move(postings)),
      fieldnorm_reader_(std::move(fieldnorm_reader)),
      weight_(std::move(weight)),
      bounds_(bounds),
      segment_bounds_(std::move(segment_bounds)),
      bounding_weight_(find_bounding_weight()) {
    // Fails both ways: for SegmentWeight without bounds, and for bounds given with another kind.
    QX_CHECK(segment_bounds_.has_value() == (bounds_ == BlockBounds::SegmentWeight),
             "a term scorer's segment bounds are given exactly when its blocks use them");
}

// Copying other.bounding_weight_ would leave a pointer into the moved-from scorer. The new one
// relies on bounding_weight_ being declared last, after the members it is found from.
TermScorer::TermScorer(TermScorer&& other) noexcept
    : postings_(std::move(other.postings_)),
      fieldnorm_reader_(std::move(other.fieldnorm_reader_)),
      weight_(std::move(other.weight_)),
      bounds_(other.bounds_),
      segment_bounds_(std::move(other.segment_bounds_)),
      bounding_weight_(find_bounding_weight()) {}

TermScorer& TermScorer::operator=(TermScorer&& other) noexcept {
    postings_ = std::move(other.postings_);
    fieldnorm_reader_ = std::move(other.fieldnorm_reader_);
    weight_ = std::move(other.weight_);
    bounds_ = other.bounds_;
    segment_bounds_ = std::move(other.segment_bounds_);
    // Comes after the assignments because bounds_ may have changed kind, and with it the member to
    // point to.
    bounding_weight_ = find_bounding_weight();
    return *this;
}

const Bm25Weight* TermScorer::find_bounding_weight() const {
    switch (bounds_) {
        case BlockBounds::Overall:
            // Null makes block_score_bound fall back on the weight's overall bound and
            // skip_blocks_below skip nothing.
            return nullptr;
        case BlockBounds::ScoringWeight:
            return &weight_;
        case BlockBounds::SegmentWeight:
            return &*segment_bounds_;
    }
    return nullptr;
}

Score TermScorer::score() {
    return weight_.score(fieldnorm_reader_.fieldnorm_id(doc()), postings_.term_freq());
}

TermScorer::BlockScores TermScorer::score_rest_of_block(
    std::array<Score, bitpack4x::BLOCK_LEN>& scores) const {
    const BlockSegmentPostings& block = postings_.block_cursor();
    const DocId* docs = block.full_docs().data();
    const std::span<const uint32_t> freqs = block.freqs();
    const size_t from = postings_.block_slot();
    // With the cursor at slot 5 of a 40-document block, slots 5 to 39 are scored and the rest of
    // scores is left untouched. Without frequencies, to is 0 and may lie below from, so callers
    // must loop while from < to.
    const size_t to = std::min(block.block_len(), freqs.size());
    // Gathered first, so that the arithmetic below runs over plain arrays.
    std::array<float, bitpack4x::BLOCK_LEN> norms;
    const std::array<float, 256>& cache = weight_.cache();
    // A block's documents ascend (its decoding checks them), so the last one checked covers
    // them all, and the loop is a plain double lookup.
    const uint8_t* const ids = from < to ? fieldnorm_reader_.ids_through(docs[to - 1]) : nullptr;
    if (ids != nullptr) {
#pragma GCC unroll 8
        for (size_t i = from; i < to; ++i) {
            norms[i] = cache[ids[docs[i]]];
        }
    } else {
        for (size_t i = from; i < to; ++i) {
            norms[i] = cache[fieldnorm_reader_.fieldnorm_id(docs[i])];
        }
    }
    // Bm25Weight::score, operation for operation.
    const float weight = weight_.weight();
    // Takes the conversion as a parameter so that it is chosen once per block, outside the loop. A
    // change to Bm25Weight::score must be repeated here, grouping included, or the two could round
    // differently.
    const auto score_all = [&](auto as_float) {
        for (size_t i = from; i < to; ++i) {
            const float tf = as_float(freqs[i]);
            scores[i] = weight * (tf / (norms[i] + tf));
        }
    };
    // Below 2^31 a frequency converts to the same float as a signed number, which vector
    // registers do in one step where an unsigned one takes several.
    if (block.freq_num_bits() < 32) {
        score_all([](uint32_t tf) { return static_cast<float>(static_cast<int32_t>(tf)); });
    } else {
        // At 32 bits a frequency of 2^31 or more would turn negative as a signed number.
        score_all([](uint32_t tf) { return static_cast<float>(tf); });
    }
    // scores[i] belongs to docs[i]; docs is a pointer, not a copy, so use it before the scorer
    // moves.
    return BlockScores{docs, from, to};
}

bool TermScorer::reads_freqs() const {
    return postings_.block_cursor().freq_reading() == FreqReadingOption::ReadFreq;
}

}  // namespace quarrix
