// The weight of one term: opens the term's scorer in each segment and runs single-term
// block-max pruning for the top-documents collector.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/segment_id.h"
#include "engine/query/bm25.h"
#include "engine/query/term_scorer.h"
#include "engine/query/weight.h"
#include "engine/schema/field_type.h"
#include "engine/schema/term.h"
#include "engine/termdict/term_info.h"

namespace quarrix {

class TermWeight final : public Weight {
  public:
    // `record_option` is the postings detail to read: Basic when scores are not wanted.
    TermWeight(Term term, IndexRecordOption record_option, Bm25Weight weight, bool scoring_enabled);

    // A segment's TermInfo for the term, none when its dictionary lacks the term.
    struct SegmentTermInfo {
        SegmentId segment;
        std::optional<TermInfo> info;
    };
    // The term's lookups in the segments of the searcher the weight was built from: scorers
    // of those segments read their postings from them instead of the dictionary.
    void keep_term_infos(std::vector<SegmentTermInfo> term_infos) {
        term_infos_ = std::move(term_infos);
    }

    Result<TermScorer> specialized_scorer(const SegmentReader& reader, Score boost) const;

    Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
    Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
    Result<void> for_each(const SegmentReader& reader,
                          const DocScoreCallback& callback) const override;
    Result<void> for_each_pruning(Score threshold,
                                  const SegmentReader& reader,
                                  const PruningCallback& callback) const override;
    // The alive documents holding the term.
    Result<uint32_t> count(const SegmentReader& reader) const override;
    // One scorer: each score is the same product whichever blocks were skipped.
    bool pruning_keeps_scores() const override { return true; }

    const Term& term() const { return term_; }
    IndexRecordOption record_option() const { return record_option_; }
    const Bm25Weight& bm25_weight() const { return weight_; }
    bool scoring_enabled() const { return scoring_enabled_; }

  private:
    // The scorer is built where it stays: it holds a decoded block and two 256-entry weights,
    // and each move of it copies them all.
    Result<void> open_scorer(const SegmentReader& reader,
                             Score boost,
                             std::optional<TermScorer>& out) const;

    Term term_;
    IndexRecordOption record_option_;
    Bm25Weight weight_;
    bool scoring_enabled_;
    std::vector<SegmentTermInfo> term_infos_;
};

}  // namespace quarrix
