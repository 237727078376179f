// Weights that select the documents of a set of terms of one field and score them all alike:
// they rank nothing, every match scoring the boost the scorer is asked for.
#pragma once

#include <memory>

#include "engine/query/dfa_wrapper.h"
#include "engine/query/range_docs.h"
#include "engine/query/weight.h"
#include "engine/schema/field.h"

namespace quarrix {

// What the two weights below share: every match scores the same, so a walk for the best
// documents stops as soon as its threshold reaches that score (a later document could only tie,
// and ties keep the lower address), and a segment whose walk starts there is not read at all.
class ConstantScoreWeight : public Weight {
  public:
    Result<void> for_each_pruning(Score threshold,
                                  const SegmentReader& reader,
                                  const PruningCallback& callback) const override;
    bool pruning_keeps_scores() const override { return true; }
};

// The terms the automaton accepts. The automaton is shared with every stream the weight opens.
class AutomatonWeight final : public ConstantScoreWeight {
  public:
    AutomatonWeight(Field field, std::shared_ptr<const DfaWrapper> automaton)
        : field_(field), automaton_(std::move(automaton)) {}

    Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
    // InvalidArgument "Document does not exist" for a document it does not match.
    Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

  private:
    Field field_;
    std::shared_ptr<const DfaWrapper> automaton_;
};

// The terms between two bounds.
class RangeWeight final : public ConstantScoreWeight {
  public:
    RangeWeight(Field field, RangeBound lower, RangeBound upper)
        : field_(field), lower_(std::move(lower)), upper_(std::move(upper)) {}

    Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
    Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

  private:
    Field field_;
    RangeBound lower_;
    RangeBound upper_;
};

}  // namespace quarrix
