// Clauses combined by their occurrence: Should clauses add documents and score, Must
// clauses are all required, MustNot clauses remove documents.
#pragma once

#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "engine/query/occur.h"
#include "engine/query/query.h"
#include "engine/query/term_scorer.h"

namespace quarrix {

// The clauses of one segment combined: a plain list of term scorers when the disjunction
// may run block-max WAND, otherwise one scorer.
using SpecializedScorer = std::variant<std::vector<TermScorer>, std::unique_ptr<Scorer>>;

class BooleanWeight final : public Weight {
  public:
    BooleanWeight(std::vector<std::pair<Occur, std::unique_ptr<Weight>>> clauses,
                  bool scoring_enabled)
        : clauses_(std::move(clauses)), scoring_enabled_(scoring_enabled) {}

    Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
    Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
    Result<void> for_each(const SegmentReader& reader,
                          const DocScoreCallback& callback) const override;
    Result<void> for_each_pruning(Score threshold,
                                  const SegmentReader& reader,
                                  const PruningCallback& callback) const override;

    // With `scores` false every union scores its documents 1.
    Result<SpecializedScorer> complex_scorer(const SegmentReader& reader,
                                             Score boost,
                                             bool scores) const;

  private:
    std::vector<std::pair<Occur, std::unique_ptr<Weight>>> clauses_;
    bool scoring_enabled_;
};

// Without clauses it matches nothing.
class BooleanQuery final : public Query {
  public:
    explicit BooleanQuery(std::vector<std::pair<Occur, std::unique_ptr<Query>>> subqueries)
        : subqueries_(std::move(subqueries)) {}

    std::unique_ptr<Query> box_clone() const override;
    std::string debug() const override;
    // The clauses' weights in clause order; the first failure is returned.
    Result<std::unique_ptr<Weight>> weight(const Searcher& searcher,
                                           bool scoring_enabled) const override;
    void query_terms(QueryTermMap& terms) const override;

    const std::vector<std::pair<Occur, std::unique_ptr<Query>>>& clauses() const {
        return subqueries_;
    }

  private:
    std::vector<std::pair<Occur, std::unique_ptr<Query>>> subqueries_;
};

}  // namespace quarrix
