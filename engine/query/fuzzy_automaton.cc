/*
 * Turns a fuzzy term into an automaton and runs it over a segment's term dictionary. The costly
 * part, one prepared builder per distance and transposition setting, lives in a table shared by
 * the whole process. fuzzy_automaton picks a builder from it and compiles the query text, and
 * automaton_docs then gathers the documents of the accepted terms.
 */
#include "engine/query/fuzzy_automaton.h"

#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "engine/common/lazy.h"
#include "engine/query/levenshtein_automaton.h"
#include "engine/query/term_set_docs.h"

namespace quarrix {
namespace {

// The slots are optional so that the arrays can exist before their builders are constructed in
// place.
struct BuilderTable {
    // By distance, then transposition flag.
    std::array<std::array<std::optional<LevenshteinAutomatonBuilder>, 2>, FUZZY_DISTANCE_LIMIT>
        builders;
};

// Fills all six slots, three distances by two flags; fuzzy_automaton dereferences a slot without
// testing it.
BuilderTable build_table() {
    BuilderTable table;
    for (uint8_t distance = 0; distance < FUZZY_DISTANCE_LIMIT; ++distance) {
        for (const bool transposition : {false, true}) {
            table.builders[distance][transposition ? 1 : 0].emplace(distance, transposition);
        }
    }
    return table;
}

// constinit rules out dynamic initialization at program start; build_table runs on first use.
constinit Lazy<BuilderTable> BUILDERS{&build_table};

}  // namespace

Result<std::shared_ptr<const DfaWrapper>> fuzzy_automaton(const Term& term,
                                                          uint8_t distance,
                                                          bool transposition_cost_one,
                                                          bool prefix) {
    // This check comes first because distance indexes the table below: 3 would already be past its
    // last row.
    if (distance >= FUZZY_DISTANCE_LIMIT) {
        return Err{QuarrixError::invalid_argument(fmt::format(
            "Levenshtein distance of {} is not allowed. Choose a value in the 0..{} range",
            distance, FUZZY_DISTANCE_LIMIT))};
    }
    const LevenshteinAutomatonBuilder& builder =
        *BUILDERS->builders[distance][transposition_cost_one ? 1 : 0];
    const std::optional<std::string_view> text = term.as_str();
    if (!text) {
        return Err{QuarrixError::invalid_argument("The fuzzy term query requires a string term.")};
    }
    // A text term's bytes are UTF-8, so only the state bound can refuse it.
    std::optional<LevenshteinDfa> dfa =
        prefix ? builder.build_prefix_dfa(*text) : builder.build_dfa(*text);
    if (!dfa) {
        return Err{QuarrixError::invalid_argument(fmt::format(
            "The fuzzy term of {} bytes at distance {} needs more than {} automaton states",
            text->size(), distance, LevenshteinAutomatonBuilder::MAX_STATES))};
    }
    return std::make_shared<const DfaWrapper>(std::move(*dfa));
}

Result<BitSet> automaton_docs(const SegmentReader& reader,
                              Field field,
                              const DfaWrapper& automaton) {
    // This pointer keeps the index alive while the term stream and docs_of_terms refer to it.
    const std::shared_ptr<const InvertedIndexReader> inverted =
        QX_TRY(reader.inverted_index(field));
    auto terms = inverted->term_dictionary().automaton_builder(automaton).open_stream();
    return docs_of_terms(terms, *inverted, reader.max_doc());
}

}  // namespace quarrix
