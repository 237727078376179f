#include "engine/query/levenshtein_char_automaton.h"

#include <algorithm>
#include <utility>

#include "engine/common/panic.h"

namespace quarrix {

uint64_t LevenshteinCharState::key() const {
    uint64_t key = static_cast<uint64_t>(start) << 32;
    for (size_t t = 0; t < MAX_WINDOW; ++t) {
        key |= static_cast<uint64_t>(values[t]) << (2 * t);
    }
    return key | static_cast<uint64_t>(swaps) << 10 | static_cast<uint64_t>(best) << 15;
}

LevenshteinCharAutomaton::LevenshteinCharAutomaton(std::vector<char32_t> query,
                                                   uint8_t max_distance,
                                                   bool transpositions,
                                                   bool prefix)
    : query_(std::move(query)),
      max_(max_distance),
      clamp_(static_cast<uint8_t>(max_distance + 1)),
      window_(2 * max_distance + 1),
      transpositions_(transpositions),
      prefix_(prefix) {
    QX_CHECK(max_distance <= LevenshteinAutomatonBuilder::MAX_DISTANCE,
             "Levenshtein automata go up to distance 2");
    QX_CHECK(query_.size() < LevenshteinCharState::SINK, "Levenshtein query too long");
}

uint8_t LevenshteinCharAutomaton::entry(const LevenshteinCharState& state, int64_t position) const {
    if (position < state.start || position >= static_cast<int64_t>(state.start + window_) ||
        position > static_cast<int64_t>(n())) {
        return clamp_;
    }
    return state.values[position - state.start];
}

uint8_t LevenshteinCharAutomaton::row_min(const LevenshteinCharState& state) const {
    return *std::min_element(state.values.begin(), state.values.begin() + window_);
}

LevenshteinCharState LevenshteinCharAutomaton::sink(uint8_t distance) const {
    LevenshteinCharState state{LevenshteinCharState::SINK, {}, 0, distance};
    state.values.fill(clamp_);
    return state;
}

LevenshteinCharState LevenshteinCharAutomaton::initial_state() const {
    LevenshteinCharState state{0, {}, 0, clamp_};
    state.values.fill(clamp_);
    for (size_t t = 0; t < window_ && t <= n(); ++t) {
        state.values[t] = static_cast<uint8_t>(std::min<size_t>(t, clamp_));
    }
    if (prefix_) {
        state.best = entry(state, static_cast<int64_t>(n()));
        if (state.best == 0) {
            return sink(0);  // An empty query begins every text.
        }
    }
    return state;
}

bool LevenshteinCharAutomaton::is_dead(const LevenshteinCharState& state) const {
    if (state.start == LevenshteinCharState::SINK) {
        return state.best > max_;
    }
    return row_min(state) == clamp_ && (!prefix_ || state.best == clamp_);
}

LevenshteinCharState LevenshteinCharAutomaton::step(const LevenshteinCharState& state,
                                                    char32_t c) const {
    if (state.start == LevenshteinCharState::SINK) {
        return state;
    }
    // The text grows by one character, so entries within the maximum move at most one
    // position on: positions past `last` stay beyond it.
    const size_t first = state.start;
    const size_t last = std::min<size_t>(first + window_, n());
    std::array<uint8_t, LevenshteinCharState::MAX_WINDOW + 1> next{};
    uint8_t left = clamp_;  // The new entry one position before; beyond the max before `first`.
    for (size_t i = first; i <= last; ++i) {
        uint8_t value = entry(state, static_cast<int64_t>(i)) + 1;  // c inserted.
        if (i > 0) {
            const uint8_t diagonal = entry(state, static_cast<int64_t>(i) - 1);
            value = std::min<uint8_t>(value, left + 1);  // Query character i deleted.
            value = std::min<uint8_t>(value, diagonal + (query_char(i) == c ? 0 : 1));
            if (i > first && (state.swaps >> (i - first - 1) & 1) && query_char(i - 1) == c) {
                value = std::min(value, diagonal);
            }
        }
        value = std::min(value, clamp_);
        next[i - first] = value;
        left = value;
    }
    const auto next_entry = [&](size_t position) {
        return position >= first && position <= last ? next[position - first] : clamp_;
    };

    LevenshteinCharState result = sink(clamp_);
    size_t new_first = first;
    while (new_first <= last && next[new_first - first] > max_) {
        ++new_first;
    }
    if (new_first <= last) {
        result.start = static_cast<uint32_t>(new_first);
        for (size_t t = 0; t < window_ && new_first + t <= last; ++t) {
            result.values[t] = next[new_first + t - first];
        }
        if (transpositions_) {
            // A swap ending at i reads c, then query_char(i − 1); it costs one more than the
            // entry two positions back before c, and is worth keeping only when nothing else
            // reaches position i as cheaply. None ends past `last`: that would need the old
            // window's last entry below the maximum, and it is at least the maximum (it lies
            // 2·max positions past the first one within it). So c only meets window characters.
            for (size_t t = 0; t < window_; ++t) {
                const size_t i = new_first + 1 + t;
                if (i < 2 || i > last || query_char(i) != c) {
                    continue;
                }
                const uint8_t before = next_entry(i - 1);
                if (before <= max_ && entry(state, static_cast<int64_t>(i) - 2) + 1 == before &&
                    before <= next_entry(i)) {
                    result.swaps |= static_cast<uint8_t>(1u << t);
                }
            }
        }
    }
    if (prefix_) {
        const uint8_t best = std::min(state.best, next_entry(n()));
        const uint8_t reachable =
            result.start == LevenshteinCharState::SINK ? clamp_ : row_min(result);
        if (best <= reachable) {
            return sink(best);
        }
        result.best = best;
    }
    return result;
}

LevenshteinDistance LevenshteinCharAutomaton::distance(const LevenshteinCharState& state) const {
    if (state.start == LevenshteinCharState::SINK) {
        return state.best <= max_ ? LevenshteinDistance::exact(state.best)
                                  : LevenshteinDistance::at_least(clamp_);
    }
    const uint8_t reached = prefix_ ? state.best : entry(state, static_cast<int64_t>(n()));
    if (reached <= max_) {
        return LevenshteinDistance::exact(reached);
    }
    return LevenshteinDistance::at_least(row_min(state));
}

uint8_t LevenshteinCharAutomaton::lower_bound(const LevenshteinCharState& state) const {
    if (state.start == LevenshteinCharState::SINK) {
        return state.best;
    }
    return std::min(row_min(state), prefix_ ? state.best : clamp_);
}

std::vector<char32_t> LevenshteinCharAutomaton::window_chars(
    const LevenshteinCharState& state) const {
    std::vector<char32_t> chars;
    if (state.start == LevenshteinCharState::SINK) {
        return chars;
    }
    // Query characters from the window's start to one past its end: `step` compares c with
    // these and no others.
    const size_t first = std::max<size_t>(state.start, 1);
    const size_t last = std::min<size_t>(state.start + window_, n());
    for (size_t i = first; i <= last; ++i) {
        chars.push_back(query_char(i));
    }
    return chars;
}

}  // namespace quarrix
