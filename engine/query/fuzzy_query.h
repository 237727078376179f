// Fuzzy term queries: the terms of a text field within a small edit distance of a text, or
// beginning with such a text, matched with one constant score.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/query/query.h"
#include "engine/schema/term.h"

namespace quarrix {

struct FuzzyTermQuery final : public Query {
    FuzzyTermQuery(Term term, uint8_t distance, bool transposition_cost_one, bool prefix)
        : term(std::move(term)),
          distance(distance),
          transposition_cost_one(transposition_cost_one),
          prefix(prefix) {}

    std::unique_ptr<Query> box_clone() const override;
    std::string debug() const override;
    // An AutomatonWeight; the scoring flag changes nothing.
    Result<std::unique_ptr<Weight>> weight(const Searcher& searcher,
                                           bool scoring_enabled) const override;

    Term term;
    uint8_t distance;
    bool transposition_cost_one;
    bool prefix;
};

}  // namespace quarrix
