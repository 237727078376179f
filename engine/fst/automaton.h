// What drives an FST stream: a deterministic automaton over bytes. Streams call it once per
// transition they take and prune every branch from a state that can no longer match. The
// fuzzy-query automaton of the search side implements it with a 32-bit DFA state.
#pragma once

#include <concepts>
#include <cstdint>

namespace quarrix::fst {

template <class A>
concept Automaton = std::copyable<typename A::State> &&
    requires(const A& automaton, const typename A::State& state, uint8_t byte) {
    { automaton.start() } -> std::same_as<typename A::State>;
    { automaton.accept(state, byte) } -> std::same_as<typename A::State>;
    // The bytes read so far form a key the automaton accepts.
    { automaton.is_match(state) } -> std::convertible_to<bool>;
    // Some extension of the bytes read so far could still match.
    { automaton.can_match(state) } -> std::convertible_to<bool>;
};

// Matches every key: plain and range streams.
struct MatchAllAutomaton {
    struct State {};

    State start() const { return {}; }
    State accept(State, uint8_t) const { return {}; }
    bool is_match(State) const { return true; }
    bool can_match(State) const { return true; }
};

inline constexpr MatchAllAutomaton MATCH_ALL{};

}  // namespace quarrix::fst
