// The Levenshtein automaton over characters (Unicode scalar values), before it is spelled out
// over UTF-8 bytes. Used only by the byte automaton's builder.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/query/levenshtein_automaton.h"

namespace quarrix {

// A state: the last row of the edit-distance table between the query and the text read so
// far, entry i being the distance of the query's first i characters, clamped at max + 1
// (larger values never come back within the maximum).
//
// Entry i is at least |i − text length|, so the entries within the maximum lie in a window of
// 2·max + 1 positions, and the row is kept as that window: `start` is the first position
// within the maximum, `values` the entries from there (max + 1 past the query's end). This keeps
// a state's size and the work per transition independent of the query's length.
//
// With transpositions the row alone is not enough: `swaps` bit t says that a swap ending at
// position start + 1 + t is available and beats every other way to reach it, provided the next
// character equals the query's character at start + t. Bits that could not improve on the row
// are kept clear, so equal futures give equal states.
//
// In prefix mode `best` is the smallest last entry seen so far (max + 1 for none yet). Once no
// later entry can beat it the row no longer matters, and the state becomes the sink of that
// distance (start = SINK).
struct LevenshteinCharState {
    static constexpr uint32_t SINK = 0xFFFFFFFF;
    static constexpr size_t MAX_WINDOW = 2 * LevenshteinAutomatonBuilder::MAX_DISTANCE + 1;

    uint32_t start;
    std::array<uint8_t, MAX_WINDOW> values;
    uint8_t swaps;
    uint8_t best;

    // Equal keys, equal states: values fit in 2 bits (at most max + 1 = 3), swaps in 5, best
    // in 2.
    uint64_t key() const;
};

class LevenshteinCharAutomaton {
  public:
    // Stands for every character that the query does not hold near the current position: no
    // query character compares equal to it.
    static constexpr char32_t OTHER_CHAR = 0xFFFFFFFF;

    // The query must hold fewer than SINK characters.
    LevenshteinCharAutomaton(std::vector<char32_t> query,
                             uint8_t max_distance,
                             bool transpositions,
                             bool prefix);

    LevenshteinCharState initial_state() const;
    // The state after reading one more character c (OTHER_CHAR for one not in the query).
    LevenshteinCharState step(const LevenshteinCharState& state, char32_t c) const;
    // No continuation can come within the maximum.
    bool is_dead(const LevenshteinCharState& state) const;
    LevenshteinDistance distance(const LevenshteinCharState& state) const;
    // A bound for every continuation, the state's own text included: no entry of a later row
    // is below the smallest entry of this one.
    uint8_t lower_bound(const LevenshteinCharState& state) const;

    // The characters that lead elsewhere than OTHER_CHAR from this state, duplicates included:
    // the query's characters in the state's window.
    std::vector<char32_t> window_chars(const LevenshteinCharState& state) const;

  private:
    size_t n() const { return query_.size(); }
    // Query characters are numbered from 1, as the table's positions are.
    char32_t query_char(size_t position) const { return query_[position - 1]; }
    // The row's entry at any query position, inside the window or not.
    uint8_t entry(const LevenshteinCharState& state, int64_t position) const;
    uint8_t row_min(const LevenshteinCharState& state) const;
    LevenshteinCharState sink(uint8_t distance) const;

    std::vector<char32_t> query_;
    uint8_t max_;
    uint8_t clamp_;  // max + 1: every distance beyond the maximum.
    size_t window_;
    bool transpositions_;
    bool prefix_;
};

}  // namespace quarrix
