// The scorer of one term in one segment: its postings scored with BM25, and the block
// operations that block-max pruning steps with.
#pragma once

#include <array>
#include <optional>

#include "engine/fieldnorm/fieldnorm_reader.h"
#include "engine/postings/segment_postings.h"
#include "engine/query/bm25.h"
#include "engine/query/scorer.h"

namespace quarrix {

class TermScorer final : public Scorer {
  public:
    // `weight` is already boosted. `block_bounds` scores the blocks' stored maxima (see
    // Bm25Weight::for_block_bounds); without it, for postings whose stored maxima bound
    // nothing (no frequencies, no norms, or scores that ignore them), every block is bounded
    // by the weight's overall bound.
    TermScorer(SegmentPostings postings,
               FieldNormReader fieldnorm_reader,
               Bm25Weight weight,
               std::optional<Bm25Weight> block_bounds);

    TermScorer(TermScorer&&) noexcept = default;
    TermScorer& operator=(TermScorer&&) noexcept = default;

    DocId advance() override { return postings_.advance(); }
    DocId seek(DocId target) override { return postings_.seek(target); }
    DocId doc() const override { return postings_.doc(); }
    uint32_t size_hint() const override { return postings_.size_hint(); }
    Score score() override;

    uint32_t term_freq() const { return postings_.term_freq(); }
    uint8_t fieldnorm_id() const { return fieldnorm_reader_.fieldnorm_id(doc()); }
    const Bm25Weight& weight() const { return weight_; }
    Explanation explain() const { return weight_.explain(fieldnorm_id(), term_freq()); }

    // The largest score any document can have.
    Score score_bound() const { return weight_.score_bound(); }
    // At least the score of every document of the block the skip data points to. Inline, as
    // the two below: block-max WAND asks them of every scorer of every pivot group.
    Score block_score_bound() {
        if (!block_bounds_) {
            return weight_.score_bound();
        }
        return postings_.block_cursor().block_max_score(fieldnorm_reader_, *block_bounds_);
    }
    // The last document of that block; TERMINATED_DOC for the final one.
    DocId block_last_doc() const {
        return postings_.block_cursor().skip_reader().last_doc_in_block();
    }
    // Moves the skip data alone on to the first block whose last document is ≥ target; the
    // current document stays, and the next seek decodes the block reached. Only a seek may
    // follow before the scorer is stepped again.
    void skip_to_block(DocId target) { postings_.block_cursor().shallow_seek(target); }
    // The last document before that block.
    DocId previous_block_last_doc() const {
        return postings_.block_cursor().skip_reader().last_doc_in_previous_block();
    }
    // Moves the skip data alone over the following blocks, this one included, whose bound is
    // below `threshold`, stopping on the tail; true when it moved. Only a seek may follow
    // before the scorer is stepped again.
    bool skip_blocks_below(Score threshold) {
        return block_bounds_ &&
               postings_.block_cursor().skip_blocks_scoring_below(threshold, *block_bounds_);
    }

    // The decoded block's documents from the current one on, each with its score (the same
    // bits as score() gives on it), for a scan of the whole block at once: the scores are
    // computed in one pass that the compiler can vectorise. The scorer does not move.
    struct BlockScores {
        const DocId* docs;
        size_t from;
        size_t to;
    };
    BlockScores score_rest_of_block(std::array<Score, bitpack4x::BLOCK_LEN>& scores) const;
    bool reads_freqs() const;

  private:
    SegmentPostings postings_;
    FieldNormReader fieldnorm_reader_;
    Bm25Weight weight_;
    std::optional<Bm25Weight> block_bounds_;
};

}  // namespace quarrix
