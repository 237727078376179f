// Levenshtein automata: deterministic automata over UTF-8 bytes that accept the texts within a
// small edit distance of a query text, counted in characters (Unicode scalar values).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarrix {

// The distance a state reports for the text read so far. Exact: the text is within the maximum
// distance and this is its distance. AtLeast: the text is farther than the maximum, or stops
// inside a character; the value bounds from below the distance of that text and of every text
// that continues it (at a character boundary, it is the distance of the closest continuation).
struct LevenshteinDistance {
    enum class Kind : uint8_t { Exact, AtLeast };

    Kind kind;
    uint8_t value;

    static constexpr LevenshteinDistance exact(uint8_t value) { return {Kind::Exact, value}; }
    static constexpr LevenshteinDistance at_least(uint8_t value) { return {Kind::AtLeast, value}; }
    bool is_exact() const { return kind == Kind::Exact; }
    bool operator==(const LevenshteinDistance&) const = default;
};

// A built automaton: immutable, so any number of threads may walk it at once.
//
// States are numbered from 0; state 0 is the dead state, from which every byte leads back to 0
// and which no continuation can leave. Every other state can still reach an accepting state.
// Bytes that cannot continue valid UTF-8 (stray continuation bytes, overlong forms, surrogates,
// code points past U+10FFFF) lead to the dead state, and a state in the middle of a character
// never accepts, so no invalid text is ever accepted.
class LevenshteinDfa {
  public:
    static constexpr uint32_t DEAD_STATE = 0;

    uint32_t initial_state() const { return initial_state_; }
    // One load from the state's 256-entry table.
    uint32_t transition(uint32_t state, uint8_t byte) const {
        return table_[static_cast<size_t>(state) * 256 + byte];
    }
    LevenshteinDistance distance(uint32_t state) const { return distances_[state]; }
    // The dead state included.
    uint32_t num_states() const { return static_cast<uint32_t>(distances_.size()); }
    // The distance of the state reached by walking the whole text from the initial state.
    LevenshteinDistance eval(std::string_view text) const;

  private:
    friend class LevenshteinAutomatonBuilder;
    LevenshteinDfa(uint32_t initial_state,
                   std::vector<uint32_t> table,
                   std::vector<LevenshteinDistance> distances)
        : initial_state_(initial_state),
          table_(std::move(table)),
          distances_(std::move(distances)) {}

    uint32_t initial_state_;
    std::vector<uint32_t> table_;  // 256 targets per state, state after state.
    std::vector<LevenshteinDistance> distances_;
};

// Builds automata for one maximum distance and one way of counting a swap of two adjacent
// characters: as one edit (transposition_cost_one, the restricted Damerau distance, in which a
// swapped pair is not edited again) or as two.
//
// Size: the states grow linearly with the query's length n, whatever its characters: at most
// 8·(n+1)+2 states at distance 0, 32·(n+1)+2 at distance 1 and 128·(n+1)+2 at distance 2,
// states inside multi-byte characters included. (Each position of the query gives at most a
// few dozen states over characters; each of those adds the states that read the other
// characters' bytes and those inside the query's characters near it. Random 4-byte queries
// reach about 4, 23 and 91 states per character, ASCII ones 4, 11 and 43.) Each state holds a
// 1 KiB table, and build time is linear in the number of states.
class LevenshteinAutomatonBuilder {
  public:
    static constexpr uint8_t MAX_DISTANCE = 2;
    // At 1 KiB a state, a 32 MiB table: about 750 ASCII or 360 four-byte characters at
    // distance 2. Queries are typed by users, and a longer one is refused rather than built.
    static constexpr uint32_t MAX_STATES = uint32_t{1} << 15;

    // A max_distance above MAX_DISTANCE is a broken invariant: callers refuse it before.
    LevenshteinAutomatonBuilder(uint8_t max_distance, bool transposition_cost_one);

    uint8_t max_distance() const { return max_distance_; }
    bool transposition_cost_one() const { return transposition_cost_one_; }

    // Accepts the texts within the maximum distance of the query; states report that distance.
    // nullopt when the query is not valid UTF-8 or needs more than MAX_STATES states.
    std::optional<LevenshteinDfa> build_dfa(std::string_view query) const;
    // Accepts the texts that begin with a text within the maximum distance of the query;
    // states report the smallest distance of such a beginning. nullopt when the query is not
    // valid UTF-8 or needs more than MAX_STATES states.
    std::optional<LevenshteinDfa> build_prefix_dfa(std::string_view query) const;

  private:
    std::optional<LevenshteinDfa> build(std::string_view query, bool prefix) const;

    uint8_t max_distance_;
    bool transposition_cost_one_;
};

}  // namespace quarrix
