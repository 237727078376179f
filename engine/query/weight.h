// A weight: a query bound to one searcher, holding what it needs from the whole index, and
// opening one scorer per segment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/query/explanation.h"
#include "engine/query/scorer.h"

namespace quarrix {

class SegmentReader;

// Called once per document, in increasing id order.
using DocScoreCallback = std::function<void(DocId, Score)>;
// Called for each document scoring strictly above the threshold; returns the new threshold.
using PruningCallback = std::function<Score(DocId, Score)>;

// Immutable once built; may serve every segment of its searcher from several threads at once.
class Weight {
  public:
    virtual ~Weight() = default;
    Weight() = default;
    Weight(const Weight&) = delete;
    Weight& operator=(const Weight&) = delete;

    // A scorer over the segment, placed on its first document, its scores multiplied by
    // `boost`; the caller owns it.
    virtual Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader,
                                                   Score boost) const = 0;
    // Why `doc` of the segment scores what it does; InvalidArgument "Document #(doc) does not
    // match" when it does not match.
    virtual Result<Explanation> explain(const SegmentReader& reader, DocId doc) const = 0;
    // The alive matching documents of the segment. Walks scorer() by default.
    virtual Result<uint32_t> count(const SegmentReader& reader) const;
    // Every matching document, deleted ones included (collectors filter them).
    virtual Result<void> for_each(const SegmentReader& reader,
                                  const DocScoreCallback& callback) const;
    // Every matching document scoring strictly above the threshold, which the callback raises
    // as it goes. An override may skip documents that cannot beat the threshold, never one
    // that does.
    virtual Result<void> for_each_pruning(Score threshold,
                                          const SegmentReader& reader,
                                          const PruningCallback& callback) const;
    // True when for_each_pruning gives each document the same score bits whatever threshold
    // it starts from and however the callback raises it. Not so by default: a sum over
    // several scorers may add its terms in an order that depends on which were skipped.
    virtual bool pruning_keeps_scores() const { return false; }
};

// Consumes the scorer: callback(doc, score) from its current document to the end.
void for_each_scorer(Scorer& scorer, const DocScoreCallback& callback);
// Consumes the scorer, reporting only the documents scoring strictly above the threshold; a
// document tying with it is skipped.
void for_each_pruning_scorer(Scorer& scorer, Score threshold, const PruningCallback& callback);

// The InvalidArgument every weight returns when asked to explain a document it does not
// match.
QuarrixError does_not_match(DocId doc);

}  // namespace quarrix
