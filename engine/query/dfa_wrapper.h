// The automaton of a fuzzy term query as a term-dictionary stream drives it.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/query/levenshtein_automaton.h"

namespace quarrix {

// Shared read-only by the term streams of every segment of a search: nothing here changes
// after construction, so any number of threads may call it at once.
class DfaWrapper {
  public:
    using State = uint32_t;

    explicit DfaWrapper(LevenshteinDfa dfa) : dfa_(std::move(dfa)) {}

    State start() const { return dfa_.initial_state(); }
    State accept(State state, uint8_t byte) const { return dfa_.transition(state, byte); }
    // False only for the dead state: from any other state some continuation still matches, so
    // a stream may abandon a branch exactly when this turns false.
    bool can_match(State state) const { return state != LevenshteinDfa::DEAD_STATE; }
    // The bytes read so far form a text within the maximum distance (the state reports an exact
    // distance, not a lower bound).
    bool is_match(State state) const { return dfa_.distance(state).is_exact(); }

    const LevenshteinDfa& dfa() const { return dfa_; }

  private:
    LevenshteinDfa dfa_;
};

}  // namespace quarrix
