// The query that matches every document of every segment, deleted ones included (collectors
// filter those), with score 1 times the boost.
#pragma once

#include "engine/query/boost_query.h"
#include "engine/query/query.h"

namespace quarrix {

// Counts through ids 0 to max_doc − 1 without reading any postings.
class AllDocsScorer final : public Scorer {
  public:
    explicit AllDocsScorer(uint32_t max_doc)
        : doc_(max_doc == 0 ? TERMINATED_DOC : 0), max_doc_(max_doc) {}

    DocId advance() override {
        if (doc_ == TERMINATED_DOC || doc_ + 1 >= max_doc_) {
            doc_ = TERMINATED_DOC;
        } else {
            ++doc_;
        }
        return doc_;
    }
    DocId doc() const override { return doc_; }
    uint32_t size_hint() const override { return max_doc_; }
    Score score() override { return 1.0f; }
    // Counting every document of a segment is asked for on every "match all" search: answered
    // from the id range and the alive set's own count instead of a walk over the ids.
    uint32_t count(const AliveBitSet& alive) override;
    uint32_t count_including_deleted() override;

  private:
    DocId doc_;
    uint32_t max_doc_;
};

class AllWeight final : public Weight {
  public:
    // An all-documents scorer boosted by `boost`.
    Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
    // "AllQuery" with value 1.0 (the boost is not part of it) for any id below max_doc.
    Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
};

class AllQuery final : public Query {
  public:
    std::unique_ptr<Query> box_clone() const override;
    std::string debug() const override { return "AllQuery"; }
    Result<std::unique_ptr<Weight>> weight(const Searcher& searcher,
                                           bool scoring_enabled) const override;
};

}  // namespace quarrix
