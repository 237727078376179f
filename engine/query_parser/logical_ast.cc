/*
 * Turns a resolved query tree into engine queries by recursion: a clause becomes a boolean query,
 * a boost wraps the query of its child, and a leaf becomes a term, phrase, range or match-all
 * query. Sub-clauses that hold nothing are dropped before their parent is built. The all-negative
 * test walks the same tree but changes nothing, so a caller can run it before converting.
 */
#include "engine/query_parser/logical_ast.h"

#include <cmath>
#include <limits>
#include <optional>

#include "engine/query/all_query.h"
#include "engine/query/boolean_query.h"
#include "engine/query/boost_query.h"
#include "engine/query/empty_query.h"
#include "engine/query/term_query.h"

namespace quarrix {

namespace {

// A clause whose pairs all vanish vanishes in turn; leaves and boosts always stay.
bool trims_to_nothing(const LogicalAst& tree) {
    const LogicalAst::Pairs* pairs = tree.as_clause();
    if (pairs == nullptr) {
        return false;
    }
    for (const auto& [occur, child] : *pairs) {
        if (!trims_to_nothing(child)) {
            return false;
        }
    }
    // Also reached by a clause that has no pairs at all.
    return true;
}

std::unique_ptr<Query> convert_literal(const LogicalLiteral& literal) {
    if (const Term* term = std::get_if<Term>(&literal)) {
        return std::make_unique<TermQuery>(*term, IndexRecordOption::Freq);
    }
    if (const LogicalPhrase* phrase = std::get_if<LogicalPhrase>(&literal)) {
        // Built in place and boxed through its clone: the query types are not movable.
        return PhraseQuery::new_with_offset(phrase->terms).box_clone();
    }
    if (const LogicalRange* range = std::get_if<LogicalRange>(&literal)) {
        return RangeQuery::new_term_bounds(range->field, range->value_type, range->lower,
                                           range->upper)
            .box_clone();
    }
    // The one alternative left is LogicalAll.
    return std::make_unique<AllQuery>();
}

}  // namespace

LogicalAst LogicalAst::boosted(LogicalAst tree, Score factor) {
    if (std::fabs(factor - 1.0f) < std::numeric_limits<float>::epsilon()) {
        return tree;
    }
    return LogicalAst(Node(Boost{Boxed<LogicalAst>(std::move(tree)), factor}));
}

bool is_all_negative(const LogicalAst& tree) {
    if (const LogicalAst::Pairs* pairs = tree.as_clause()) {
        for (const auto& [occur, child] : *pairs) {
            // A MustNot pair passes whatever it holds; a Should or Must leaf ends the search with
            // false.
            if (occur != Occur::MustNot && !is_all_negative(child)) {
                return false;
            }
        }
        return true;
    }
    if (const LogicalAst::Boost* boost = tree.as_boost()) {
        return is_all_negative(*boost->child);
    }
    return false;
}

std::unique_ptr<Query> convert_to_query(const LogicalAst& tree) {
    if (const LogicalAst::Pairs* pairs = tree.as_clause()) {
        std::vector<std::pair<Occur, std::unique_ptr<Query>>> clauses;
        for (const auto& [occur, child] : *pairs) {
            // An empty sub-clause has to go before conversion: kept as a Must, its EmptyQuery
            // would stop the whole boolean query from matching.
            if (!trims_to_nothing(child)) {
                clauses.emplace_back(occur, convert_to_query(child));
            }
        }
        if (clauses.empty()) {
            return std::make_unique<EmptyQuery>();
        }
        return std::make_unique<BooleanQuery>(std::move(clauses));
    }
    if (const LogicalAst::Boost* boost = tree.as_boost()) {
        return std::make_unique<BoostQuery>(convert_to_query(*boost->child), boost->factor);
    }
    // Neither a clause nor a boost, so the node is a leaf and the pointer is not null.
    return convert_literal(*tree.as_leaf());
}

}  // namespace quarrix
