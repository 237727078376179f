// Phrases inside one segment: documents where the phrase's terms sit at their relative
// positions, with the phrase's number of occurrences as the BM25 term frequency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/fieldnorm/fieldnorm_reader.h"
#include "engine/postings/segment_postings.h"
#include "engine/query/bm25.h"
#include "engine/query/explanation.h"
#include "engine/query/scorer.h"
#include "engine/query/weight.h"

namespace quarrix {

// One phrase term's postings, whose positions read as the positions the phrase's last term
// would have: a term at phrase offset o found at q reads q + (largest offset − o).
class PostingsWithOffset final : public DocSet {
  public:
    PostingsWithOffset(SegmentPostings postings, uint32_t position_offset)
        : postings_(std::move(postings)), position_offset_(position_offset) {}
    PostingsWithOffset(PostingsWithOffset&& other) noexcept
        : DocSet(),
          postings_(std::move(other.postings_)),
          position_offset_(other.position_offset_) {}

    DocId doc() const override { return postings_.doc(); }
    DocId advance() override { return postings_.advance(); }
    DocId seek(DocId target) override { return postings_.seek(target); }
    // The term's document frequency.
    uint32_t size_hint() const override { return postings_.size_hint(); }
    uint32_t term_freq() const { return postings_.term_freq(); }
    BlockSegmentPostings& block_cursor() { return postings_.block_cursor(); }

    // Replaces `output` with the current document's shifted positions, ascending.
    void positions(std::vector<uint32_t>& output) {
        postings_.positions_with_offset(position_offset_, output);
    }

  private:
    SegmentPostings postings_;
    uint32_t position_offset_;
};

// Keeps, in the first entries of `left`, those of its first `left_len` entries that `right`
// also holds, and returns their number. Both ascending.
size_t intersect_positions(std::span<uint32_t> left,
                           size_t left_len,
                           std::span<const uint32_t> right);
// The number of equal pairs of the two ascending lists, counting stopped at `limit`.
uint32_t count_common_positions(std::span<const uint32_t> left,
                                std::span<const uint32_t> right,
                                uint32_t limit = UINT32_MAX);

// Placed on its first phrase match from the moment it is built; forward only.
class PhraseScorer final : public Scorer {
  public:
    // (phrase offset, postings read with positions) for at least one term. The similarity
    // weight is already boosted; with `scoring_enabled` false the count of a match is not
    // taken and the fieldnorms are not read.
    PhraseScorer(std::vector<std::pair<size_t, SegmentPostings>> term_postings,
                 Bm25Weight similarity_weight,
                 FieldNormReader fieldnorm_reader,
                 bool scoring_enabled,
                 uint32_t slop);

    DocId advance() override;
    DocId seek(DocId target) override;
    DocId doc() const override { return doc_; }
    // The rarest term's document frequency.
    uint32_t size_hint() const override;
    // BM25 of the current document with its phrase count as term frequency.
    Score score() override;
    // Consumes the scorer as for_each_pruning_scorer does, but without reading the positions
    // of a document whose rarest term there, as phrase count, could not beat the threshold,
    // and, given block bounds, passing over the rarest term's blocks that cannot.
    void for_each_pruning(Score threshold, const PruningCallback& callback);
    // Lets for_each_pruning bound the rarest term's blocks by their stored maxima, under the
    // segment's average norm of the field (Bm25Weight::for_block_bounds); only for a scorer
    // that reads the field's own norms.
    void bound_blocks(float segment_average_fieldnorm) {
        segment_average_fieldnorm_ = segment_average_fieldnorm;
    }

    // The phrase occurrences in the current document (meaningful with scoring on).
    uint32_t phrase_count() const { return phrase_count_; }
    const Bm25Weight& similarity_weight() const { return similarity_weight_; }
    const FieldNormReader& fieldnorm_reader() const { return fieldnorm_reader_; }
    uint32_t slop() const { return slop_; }

    // Whether the current document, which holds every term, holds the phrase.
    bool phrase_match();
    // Leaves the positions of the last member in the right list and returns the number of
    // leading entries of the left list that every other member shares.
    size_t compute_phrase_match();

  private:
    // Moves the members, from `candidate`, the rarest term's current document, to their next
    // common document.
    DocId align(DocId candidate);
    // Whether the current document, holding every term, may score above the threshold: its
    // phrase count is at most each term's frequency there.
    bool may_beat(Score threshold) const;
    // The members' next common document after the current one, passing over the blocks of
    // the rarest term whose bound does not beat the threshold.
    DocId next_candidate(Score threshold);
    // Kept out of line: inlined, building the bounds' norm cache slowed the loop that calls it.
    [[gnu::noinline]] const Bm25Weight& block_bounds();

    // By increasing document frequency, ties in phrase order: the rarest term drives.
    std::vector<PostingsWithOffset> members_;
    std::vector<uint32_t> left_;
    std::vector<uint32_t> right_;
    // The members' common document, or TERMINATED_DOC.
    DocId doc_ = TERMINATED_DOC;
    uint32_t phrase_count_ = 0;
    FieldNormReader fieldnorm_reader_;
    Bm25Weight similarity_weight_;
    std::optional<float> segment_average_fieldnorm_;
    // Built on the first block checked: a phrase with few matches never checks one.
    std::optional<Bm25Weight> block_bounds_;
    // The last document of the rarest term's block whose bound was last checked.
    DocId bounded_until_ = 0;
    bool scoring_enabled_;
    uint32_t slop_;
};

}  // namespace quarrix
