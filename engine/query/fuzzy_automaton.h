// The automata of fuzzy term queries: the texts within a small edit distance of a term, or
// beginning with such a text, as a walk over a field's term dictionary selects them.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/common/bitset.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/core/segment_reader.h"
#include "engine/query/dfa_wrapper.h"
#include "engine/schema/field.h"
#include "engine/schema/term.h"

namespace quarrix {

// Distances 0, 1 and 2 are allowed: beyond that the automata grow too large to be worth it.
inline constexpr uint8_t FUZZY_DISTANCE_LIMIT = 3;

// The automaton of a fuzzy query on `term`: its distance is checked first (InvalidArgument
// "Levenshtein distance of 3 is not allowed. Choose a value in the 0..3 range"), then its
// type (InvalidArgument "The fuzzy term query requires a string term." unless it is a UTF-8
// text term). Shared read-only by the term streams of every segment.
//
// The first call builds the prepared builders of every allowed (distance, transposition)
// pair once for the process; a query then pays only for its own text's automaton, whose size
// grows linearly with the text (see LevenshteinAutomatonBuilder).
Result<std::shared_ptr<const DfaWrapper>> fuzzy_automaton(const Term& term,
                                                          uint8_t distance,
                                                          bool transposition_cost_one,
                                                          bool prefix);

// Every document of the segment with a term of the field the automaton accepts, deleted ones
// included.
Result<BitSet> automaton_docs(const SegmentReader& reader,
                              Field field,
                              const DfaWrapper& automaton);

}  // namespace quarrix
