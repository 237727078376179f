// The top-documents collector: the best documents of each segment in a bounded heap whose
// lowest score is fed back to the weight as its pruning threshold, then one ranked list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "engine/collector/collector.h"
#include "engine/query/doc_address.h"

namespace quarrix {

// A heap element. Ordered so that "less" means better: a higher score, or, when the scores
// compare equal (NaN compares equal to everything), the lower document. The heap keeps its
// worst entry on top.
template <class Doc>
struct ScoredDocEntry {
    Score score;
    Doc doc;

    friend bool operator<(const ScoredDocEntry& a, const ScoredDocEntry& b) {
        if (a.score > b.score) {
            return true;
        }
        if (a.score < b.score) {
            return false;
        }
        return a.doc < b.doc;
    }
};

using ScoredAddresses = std::vector<std::pair<Score, DocAddress>>;

// The first threshold: every real score beats it.
inline constexpr Score LOWEST_THRESHOLD = std::numeric_limits<Score>::lowest();

// The heap of one segment, fed in increasing document order by a pruning walk.
class TopSegmentCollector {
  public:
    // Keeps the `capacity` best documents (at least 1); reserves room for at most
    // `reserve_bound` of them, the most the segment can offer.
    TopSegmentCollector(size_t capacity, uint32_t segment_ord, size_t reserve_bound);

    // Takes a document scoring strictly above threshold(); returns the new threshold. Once
    // the heap is full a new document replaces the worst one kept without a comparison,
    // since only a better one can be offered.
    Score collect(DocId doc, Score score);
    Score threshold() const { return threshold_; }

    // Best first.
    ScoredAddresses harvest() &&;

  private:
    std::vector<ScoredDocEntry<DocId>> heap_;
    size_t capacity_;
    uint32_t segment_ord_;
    Score threshold_ = LOWEST_THRESHOLD;
};

// Immutable; one collector may serve every segment of a search at once.
class TopDocs {
  public:
    using Fruit = ScoredAddresses;
    using Output = ScoredAddresses;

    // A limit of 0 stops the thread: "Limit must be strictly greater than 0.".
    static TopDocs with_limit(size_t limit);

    size_t limit() const { return limit_; }
    size_t offset() const { return offset_; }
    bool requires_scoring() const { return true; }

    // The segment's limit + offset best alive documents, best first; equal scores keep the
    // lower document ids.
    Result<Fruit> collect_segment(const Weight& weight,
                                  uint32_t segment_ord,
                                  const SegmentReader& reader) const;
    // The limit + offset best of all segments, best first (equal scores by segment, then
    // document), without the first offset of them.
    Result<Output> merge_fruits(std::vector<Fruit> fruits) const;
    // What collect_segment on each of `readers` (ordinals from 0) and merge_fruits give. For
    // a weight whose pruning keeps its scores, in one walk of the segments in order through
    // one heap: each segment's walk starts from the threshold the earlier ones left, and no
    // per-segment list is built.
    Result<Output> collect_segments_in_order(const Weight& weight,
                                             std::span<const SegmentReader> readers) const;

  private:
    TopDocs(size_t limit, size_t offset) : limit_(limit), offset_(offset) {}
    // limit + offset, saturating.
    size_t kept() const;

    size_t limit_;
    size_t offset_;
};

}  // namespace quarrix
