// The query that matches nothing, with its weight and scorer.
#pragma once

#include "engine/query/query.h"

namespace quarrix {

// Provides a query that matches nothing, as a chain in which the query makes the weight and the
// weight makes the scorer. None of the three holds state, so clones and repeated calls are
// interchangeable. The scorer is exhausted from construction, which makes the counting and buffer
// filling inherited from DocSet stop at once.
class EmptyScorer final : public Scorer {
  public:
    DocId advance() override { return TERMINATED_DOC; }
    DocId seek(DocId) override { return TERMINATED_DOC; }
    DocId doc() const override { return TERMINATED_DOC; }
    uint32_t size_hint() const override { return 0; }
    Score score() override { return 0.0f; }
};

// Overrides the counting and iteration calls too, so that they finish without creating a scorer.
class EmptyWeight final : public Weight {
  public:
    Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
    Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
    Result<uint32_t> count(const SegmentReader& reader) const override;
    Result<void> for_each(const SegmentReader& reader,
                          const DocScoreCallback& callback) const override;
    Result<void> for_each_pruning(Score threshold,
                                  const SegmentReader& reader,
                                  const PruningCallback& callback) const override;
};

// Ignores the scoring flag, as there is no document to score.
class EmptyQuery final : public Query {
  public:
    std::unique_ptr<Query> box_clone() const override;
    std::string debug() const override { return "EmptyQuery"; }
    Result<std::unique_ptr<Weight>> weight(const Searcher& searcher,
                                           bool scoring_enabled) const override;
    // 0, without looking at a segment.
    Result<uint64_t> count(const Searcher& searcher) const override;
};

}  // namespace quarrix
