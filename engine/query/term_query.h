// The documents holding one term, scored with BM25.
#pragma once

#include <memory>
#include <string>

#include "engine/query/query.h"
#include "engine/query/term_weight.h"
#include "engine/schema/field_type.h"
#include "engine/schema/term.h"

namespace quarrix {

class TermQuery final : public Query {
  public:
    // `record_option`: the postings detail to read when scores are wanted.
    TermQuery(Term term, IndexRecordOption record_option)
        : term_(std::move(term)), record_option_(record_option) {}

    const Term& term() const { return term_; }

    // SchemaError "Field \\"name\\" is not indexed." for a field that is not indexed.
    Result<std::unique_ptr<TermWeight>> specialized_weight(const Searcher& searcher,
                                                           bool scoring_enabled) const;

    std::unique_ptr<Query> box_clone() const override {
        return std::make_unique<TermQuery>(term_, record_option_);
    }
    std::string debug() const override { return "TermQuery(" + term_.debug() + ")"; }
    Result<std::unique_ptr<Weight>> weight(const Searcher& searcher,
                                           bool scoring_enabled) const override;
    // No positions needed.
    void query_terms(QueryTermMap& terms) const override { terms[term_] = false; }

  private:
    Term term_;
    IndexRecordOption record_option_;
};

}  // namespace quarrix
