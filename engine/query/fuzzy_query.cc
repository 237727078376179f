/*
 * Connects the fuzzy query to its automaton: weight compiles the term and hands the result to an
 * AutomatonWeight for the term's field.
 */
#include "engine/query/fuzzy_query.h"

#include <fmt/format.h>

#include "engine/query/automaton_weight.h"
#include "engine/query/fuzzy_automaton.h"

namespace quarrix {

std::unique_ptr<Query> FuzzyTermQuery::box_clone() const {
    return std::make_unique<FuzzyTermQuery>(term, distance, transposition_cost_one, prefix);
}

std::string FuzzyTermQuery::debug() const {
    return fmt::format(
        "FuzzyTermQuery {{ term: {}, distance: {}, transposition_cost_one: {}, prefix: {} }}",
        term.debug(), distance, transposition_cost_one, prefix);
}

// A distance that is too large or a term that is not text is reported here, as the constructor
// accepts any values.
Result<std::unique_ptr<Weight>> FuzzyTermQuery::weight(const Searcher&, bool) const {
    std::shared_ptr<const DfaWrapper> automaton =
        QX_TRY(fuzzy_automaton(term, distance, transposition_cost_one, prefix));
    return std::make_unique<AutomatonWeight>(term.field(), std::move(automaton));
}

}  // namespace quarrix
