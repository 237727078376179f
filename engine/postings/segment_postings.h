// One term's postings in one segment as a document set: its documents with their frequencies
// and, when opened with them, their positions. Deleted documents are included; filtering them
// is the caller's business.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/positions/position_reader.h"
#include "engine/postings/block_segment_postings.h"
#include "engine/query/docset.h"

namespace quarrix {

// What doc_freq_given_deletes asks of an alive set.
template <class A>
concept AliveDocs = requires(const A& alive, DocId doc) {
    { alive.is_doc_alive(doc) } -> std::convertible_to<bool>;
};

class SegmentPostings final : public DocSet {
  public:
    // Placed on the block postings' current block, at its first slot.
    explicit SegmentPostings(BlockSegmentPostings block_postings,
                             std::optional<PositionReader> position_reader = std::nullopt)
        : block_(std::move(block_postings)), position_reader_(std::move(position_reader)) {}
    // No document and no positions: doc() is TERMINATED_DOC, term_freq() 1, doc_freq() 0.
    static SegmentPostings empty() { return SegmentPostings(BlockSegmentPostings::empty()); }

    SegmentPostings(SegmentPostings&& other) noexcept
        : DocSet(),
          block_(std::move(other.block_)),
          cur_(other.cur_),
          position_reader_(std::move(other.position_reader_)),
          summed_(other.summed_) {}
    SegmentPostings& operator=(SegmentPostings&& other) noexcept {
        block_ = std::move(other.block_);
        cur_ = other.cur_;
        position_reader_ = std::move(other.position_reader_);
        summed_ = other.summed_;
        return *this;
    }

    DocId doc() const override { return block_.full_docs()[cur_]; }
    DocId advance() override;
    // Steps over whole blocks through the skip entries and decodes at most one. Inline up to
    // a target in the decoded block, where most of block-max WAND's seeks land.
    DocId seek(DocId target) override {
        if (doc() >= target) {
            return doc();
        }
        if (target <= block_.skip_reader().last_doc_in_block() && block_.block_is_loaded()) {
            // Within the decoded block the slot only moves forward, so a forward scan costs at
            // most one comparison per slot over the whole block, less than a binary search per
            // seek when the seeks are dense. The last document (or the tail's padding) stops
            // it; the bound stops it in a damaged block whose skip entry names a later last
            // document.
            const std::array<uint32_t, bitpack4x::BLOCK_LEN>& docs = block_.full_docs();
            size_t slot = std::min<size_t>(cur_ + 1, bitpack4x::BLOCK_LEN - 1);
            while (slot < bitpack4x::BLOCK_LEN - 1 && docs[slot] < target) {
                ++slot;
            }
            cur_ = slot;
            return doc();
        }
        return seek_in_another_block(target);
    }
    // The term's document frequency, deleted documents included.
    uint32_t size_hint() const override { return block_.doc_freq(); }
    // Slot of the current document in the decoded block (block_cursor().full_docs()).
    size_t block_slot() const { return cur_; }

    // 1 when the frequencies are not read.
    uint32_t term_freq() const { return block_.freq(cur_); }
    // Replaces `output` with the current document's positions, each plus `offset` (wrapping);
    // empty without positions.
    void positions_with_offset(uint32_t offset, std::vector<uint32_t>& output);
    void positions(std::vector<uint32_t>& output) { positions_with_offset(0, output); }

    uint32_t doc_freq() const { return block_.doc_freq(); }
    // The documents from the current one on that `alive` keeps; these postings do not move.
    template <AliveDocs A>
    uint32_t doc_freq_given_deletes(const A& alive) const {
        SegmentPostings walker(block_);
        walker.cur_ = cur_;
        uint32_t count = 0;
        for (DocId doc = walker.doc(); doc != TERMINATED_DOC; doc = walker.advance()) {
            if (alive.is_doc_alive(doc)) {
                ++count;
            }
        }
        return count;
    }

    // For block-max scoring: the block maxima and shallow seeks.
    BlockSegmentPostings& block_cursor() { return block_; }
    const BlockSegmentPostings& block_cursor() const { return block_; }

  private:
    // The frequencies of a block's first `slot` documents summed: where their positions end.
    struct SummedFreqs {
        uint64_t block_byte_offset = UINT64_MAX;
        size_t slot = 0;
        uint64_t sum = 0;
    };

    // The target lies past the decoded block.
    DocId seek_in_another_block(DocId target);

    // The term's position index of the current document's first position.
    uint64_t position_offset_of_current();

    BlockSegmentPostings block_;
    // Slot of the current document in the decoded block.
    size_t cur_ = 0;
    std::optional<PositionReader> position_reader_;
    // Documents of a block are asked for their positions in increasing order: each call goes
    // on from the previous one's sum instead of adding up the block's frequencies again.
    SummedFreqs summed_;
};

}  // namespace quarrix
