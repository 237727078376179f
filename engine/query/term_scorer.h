// The scorer of one term in one segment: its postings scored with BM25, and the block
// operations that block-max pruning steps with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/fieldnorm/fieldnorm_reader.h"
#include "engine/postings/segment_postings.h"
#include "engine/query/bm25.h"
#include "engine/query/scorer.h"

namespace quarrix {

class TermScorer final : public Scorer {
  public:
    // How the blocks' scores are bounded.
    enum class BlockBounds : uint8_t {
        // Every block by the weight's overall bound: the stored maxima bound nothing (no
        // frequencies, no norms, or scores that ignore them).
        Overall,
        // Blocks by the scoring weight itself: postings of fewer than 128 documents, whose
        // one block, the tail, is bounded by its documents' own scores.
        ScoringWeight,
        // Blocks by the weight given as `segment_bounds` (see Bm25Weight::for_block_bounds).
        SegmentWeight,
    };

    // `weight` is already boosted. `segment_bounds` is set exactly for SegmentWeight.
    TermScorer(SegmentPostings&& postings,
               FieldNormReader&& fieldnorm_reader,
               Bm25Weight&& weight,
               BlockBounds bounds,
               std::optional<Bm25Weight>&& segment_bounds = std::nullopt);

    // The bounding weight is found again in the new place.
    TermScorer(TermScorer&& other) noexcept;
    TermScorer& operator=(TermScorer&& other) noexcept;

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
        if (bounding_weight_ == nullptr) {
            return weight_.score_bound();
        }
        return postings_.block_cursor().block_max_score(fieldnorm_reader_, *bounding_weight_);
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
        return bounding_weight_ != nullptr &&
               postings_.block_cursor().skip_blocks_scoring_below(threshold, *bounding_weight_);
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
    // Where bounds_ says the blocks' bounding weight is in this scorer; none for Overall.
    const Bm25Weight* find_bounding_weight() const;

    SegmentPostings postings_;
    FieldNormReader fieldnorm_reader_;
    Bm25Weight weight_;
    BlockBounds bounds_;
    // A copy of the scoring weight would be as large as the weight: set only when the
    // bounds differ from it.
    std::optional<Bm25Weight> segment_bounds_;
    // Block-max WAND asks for the bound of every member of every pivot group: one pointer
    // test there, as cheap as a test of an optional weight.
    const Bm25Weight* bounding_weight_;
};

}  // namespace quarrix
