// Boosting: a query whose scores are those of an inner query times a factor.
#pragma once

#include <memory>
#include <utility>

#include "engine/query/query.h"

namespace quarrix {

// Forwards every document-set operation to the scorer it holds by value.
template <class Inner>
class BoostScorer final : public Scorer {
  public:
    BoostScorer(Inner underlying, Score boost)
        : underlying_(std::move(underlying)), boost_(boost) {}

    DocId advance() override { return underlying_.advance(); }
    DocId seek(DocId target) override { return underlying_.seek(target); }
    size_t fill_buffer(std::span<DocId> buffer) override { return underlying_.fill_buffer(buffer); }
    DocId doc() const override { return underlying_.doc(); }
    uint32_t size_hint() const override { return underlying_.size_hint(); }
    uint32_t count(const AliveBitSet& alive) override { return underlying_.count(alive); }
    uint32_t count_including_deleted() override { return underlying_.count_including_deleted(); }
    Score score() override { return underlying_.score() * boost_; }

  private:
    Inner underlying_;
    Score boost_;
};

// Collected through the default per-document walks over the inner weight's scorer, so an
// inner weight's own pruning is not used.
class BoostWeight final : public Weight {
  public:
    BoostWeight(std::unique_ptr<Weight> weight, Score boost)
        : weight_(std::move(weight)), boost_(boost) {}

    // The inner weight's scorer for boost × this weight's boost; no wrapper.
    Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
    Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

  private:
    std::unique_ptr<Weight> weight_;
    Score boost_;
};

class BoostQuery final : public Query {
  public:
    BoostQuery(std::unique_ptr<Query> query, Score boost)
        : query_(std::move(query)), boost_(boost) {}

    std::unique_ptr<Query> box_clone() const override;
    // "Boost(query=<inner>, boost=<boost>)".
    std::string debug() const override;
    // Scoring disabled: the inner weight itself, since scores are not read.
    Result<std::unique_ptr<Weight>> weight(const Searcher& searcher,
                                           bool scoring_enabled) const override;
    void query_terms(QueryTermMap& terms) const override { query_->query_terms(terms); }

    const Query& query() const { return *query_; }
    Score boost() const { return boost_; }

  private:
    std::unique_ptr<Query> query_;
    Score boost_;
};

}  // namespace quarrix
