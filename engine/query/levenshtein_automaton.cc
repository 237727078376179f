#include "engine/query/levenshtein_automaton.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "engine/common/panic.h"
#include "engine/query/levenshtein_char_automaton.h"

namespace quarrix {

namespace {

struct Utf8Char {
    std::array<uint8_t, 4> bytes;
    uint8_t length;
};

Utf8Char encode_utf8(char32_t c) {
    if (c < 0x80) {
        return {{static_cast<uint8_t>(c), 0, 0, 0}, 1};
    }
    if (c < 0x800) {
        return {
            {static_cast<uint8_t>(0xC0 | (c >> 6)), static_cast<uint8_t>(0x80 | (c & 0x3F)), 0, 0},
            2};
    }
    if (c < 0x10000) {
        return {
            {static_cast<uint8_t>(0xE0 | (c >> 12)), static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)),
             static_cast<uint8_t>(0x80 | (c & 0x3F)), 0},
            3};
    }
    return {
        {static_cast<uint8_t>(0xF0 | (c >> 18)), static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)),
         static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)), static_cast<uint8_t>(0x80 | (c & 0x3F))},
        4};
}

// What a lead byte starts: the number of continuation bytes and the range allowed for the
// first of them (narrowed where the plain range would admit overlong forms, surrogates or code
// points past U+10FFFF). A count of 0 marks a byte that cannot start a multi-byte character.
struct LeadByte {
    uint8_t continuation_bytes;
    uint8_t lo;
    uint8_t hi;
};

LeadByte lead_byte(uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {1, 0x80, 0xBF};
    }
    if (byte == 0xE0) {
        return {2, 0xA0, 0xBF};
    }
    if (byte == 0xED) {
        return {2, 0x80, 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {2, 0x80, 0xBF};
    }
    if (byte == 0xF0) {
        return {3, 0x90, 0xBF};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {3, 0x80, 0xBF};
    }
    if (byte == 0xF4) {
        return {3, 0x80, 0x8F};
    }
    return {0, 0, 0};
}

std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
    std::vector<char32_t> chars;
    chars.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const auto first = static_cast<uint8_t>(text[pos++]);
        if (first < 0x80) {
            chars.push_back(first);
            continue;
        }
        const LeadByte lead = lead_byte(first);
        if (lead.continuation_bytes == 0 || text.size() - pos < lead.continuation_bytes) {
            return std::nullopt;
        }
        char32_t c = first & (0x3F >> lead.continuation_bytes);
        for (size_t k = 0; k < lead.continuation_bytes; ++k) {
            const auto byte = static_cast<uint8_t>(text[pos++]);
            if (byte < (k == 0 ? lead.lo : 0x80) || byte > (k == 0 ? lead.hi : 0xBF)) {
                return std::nullopt;
            }
            c = (c << 6) | (byte & 0x3F);
        }
        chars.push_back(c);
    }
    return chars;
}

struct RowHash {
    size_t operator()(const std::vector<uint32_t>& row) const {
        uint64_t hash = 0xcbf29ce484222325;  // FNV-1a over the entries.
        for (const uint32_t value : row) {
            hash = (hash ^ value) * 0x100000001b3;
        }
        return static_cast<size_t>(hash);
    }
};

struct AssembledDfa {
    uint32_t initial_state;
    std::vector<uint32_t> table;
    std::vector<LevenshteinDistance> distances;
};

// Spells the character automaton out over UTF-8 bytes. Each live character state becomes one
// byte state. The bytes of a multi-byte character pass through inner states where the
// character matters (it is one of the query's characters near the state's position), shared by
// content, and through skip states otherwise, shared by all character states whose other
// characters lead to the same target.
class DfaAssembler {
  public:
    DfaAssembler(const LevenshteinCharAutomaton& chars, uint8_t max_distance)
        : chars_(chars), beyond_(static_cast<uint8_t>(max_distance + 1)) {}

    // Nothing once more than `max_states` states are made; one character state adds a few
    // dozen at most, so the tables never grow far past the bound.
    std::optional<AssembledDfa> assemble(uint32_t max_states) && {
        // The dead state: its table is all zeros, so every byte keeps it.
        new_state(LevenshteinDistance::at_least(beyond_), beyond_);
        const uint32_t initial = char_state_id(chars_.initial_state());
        while (!pending_.empty()) {
            if (distances_.size() > max_states) {
                return std::nullopt;
            }
            const auto [state, id] = pending_.back();
            pending_.pop_back();
            fill_char_state(state, id);
        }
        if (distances_.size() > max_states) {
            return std::nullopt;
        }
        return AssembledDfa{initial, std::move(table_), std::move(distances_)};
    }

  private:
    // The states that read the rest of a character the current position does not care about,
    // then go to a target: one for each shape the rest may have.
    struct SkipStates {
        // plain[m]: m more bytes to read, each in 80..BF; plain[0] is the target itself.
        std::array<uint32_t, 4> plain;
        std::array<uint32_t, 0xF5 - 0xC2> after_lead;  // After each lead byte from C2 to F4.
    };

    // A character of the query's window that leads elsewhere than the other characters do.
    struct Branch {
        Utf8Char encoded;
        uint32_t target;

        bool starts_with(const std::array<uint8_t, 4>& prefix, size_t length) const {
            return encoded.length >= length &&
                   std::equal(prefix.begin(), prefix.begin() + length, encoded.bytes.begin());
        }
    };

    uint32_t new_state(LevenshteinDistance distance, uint8_t lower_bound) {
        const auto id = static_cast<uint32_t>(distances_.size());
        distances_.push_back(distance);
        lower_bounds_.push_back(lower_bound);
        table_.resize(table_.size() + 256, LevenshteinDfa::DEAD_STATE);
        return id;
    }

    void set(uint32_t state, uint8_t byte, uint32_t target) {
        table_[static_cast<size_t>(state) * 256 + byte] = target;
    }

    uint32_t char_state_id(const LevenshteinCharState& state) {
        if (chars_.is_dead(state)) {
            return LevenshteinDfa::DEAD_STATE;
        }
        const auto [it, inserted] = char_ids_.try_emplace(state.key(), 0);
        if (inserted) {
            it->second = new_state(chars_.distance(state), chars_.lower_bound(state));
            pending_.emplace_back(state, it->second);
        }
        return it->second;
    }

    uint32_t continuation_state(uint8_t lo, uint8_t hi, uint32_t next, uint8_t bound) {
        const uint32_t id = new_state(LevenshteinDistance::at_least(bound), bound);
        for (unsigned byte = lo; byte <= hi; ++byte) {
            set(id, static_cast<uint8_t>(byte), next);
        }
        return id;
    }

    SkipStates skip_states(uint32_t target) {
        SkipStates skips{};
        if (target == LevenshteinDfa::DEAD_STATE) {
            return skips;
        }
        const auto found = skip_ids_.find(target);
        if (found != skip_ids_.end()) {
            return skip_states_[found->second];
        }
        const uint8_t bound = lower_bounds_[target];
        skips.plain[0] = target;
        for (size_t m = 1; m < skips.plain.size(); ++m) {
            skips.plain[m] = continuation_state(0x80, 0xBF, skips.plain[m - 1], bound);
        }
        for (unsigned byte = 0xC2; byte <= 0xF4; ++byte) {
            const LeadByte lead = lead_byte(static_cast<uint8_t>(byte));
            const bool plain = lead.lo == 0x80 && lead.hi == 0xBF;
            skips.after_lead[byte - 0xC2] =
                plain ? skips.plain[lead.continuation_bytes]
                      : continuation_state(lead.lo, lead.hi,
                                           skips.plain[lead.continuation_bytes - 1], bound);
        }
        skip_ids_.emplace(target, skip_states_.size());
        skip_states_.push_back(skips);
        return skips;
    }

    // A state inside a character of `total` bytes whose first `length` bytes, in `prefix`,
    // begin at least one branch. Continuations that leave every branch go through `skips` to
    // the state the other characters lead to.
    uint32_t inner_state(const std::vector<Branch>& branches,
                         std::array<uint8_t, 4> prefix,
                         size_t length,
                         size_t total,
                         const SkipStates& skips) {
        const LeadByte lead = lead_byte(prefix[0]);
        const uint8_t lo = length == 1 ? lead.lo : 0x80;
        const uint8_t hi = length == 1 ? lead.hi : 0xBF;
        const uint32_t rest = skips.plain[total - length - 1];
        // Every continuation passes through `rest` or a branch's next state, so the smallest
        // of their bounds holds here.
        uint8_t bound = lower_bounds_[rest];
        std::vector<std::pair<uint32_t, uint32_t>> continued;  // Byte, then its state.
        for (const Branch& branch : branches) {
            const uint8_t byte = branch.encoded.bytes[length];
            const bool seen = std::any_of(continued.begin(), continued.end(),
                                          [&](const auto& entry) { return entry.first == byte; });
            if (!branch.starts_with(prefix, length) || seen) {
                continue;
            }
            prefix[length] = byte;
            // UTF-8 is prefix-free: a branch that ends here is the only one with this byte.
            const uint32_t target = branch.encoded.length == length + 1
                                        ? branch.target
                                        : inner_state(branches, prefix, length + 1, total, skips);
            continued.emplace_back(byte, target);
            bound = std::min(bound, lower_bounds_[target]);
        }
        std::sort(continued.begin(), continued.end());
        // The key holds all that the state's table depends on.
        std::vector<uint32_t> key{lo, hi, rest};
        for (const auto& [byte, target] : continued) {
            key.push_back(byte);
            key.push_back(target);
        }
        const auto [it, inserted] = inner_ids_.try_emplace(std::move(key), 0);
        if (inserted) {
            it->second = continuation_state(lo, hi, rest, bound);
            for (const auto& [byte, target] : continued) {
                set(it->second, static_cast<uint8_t>(byte), target);
            }
        }
        return it->second;
    }

    void fill_char_state(const LevenshteinCharState& state, uint32_t id) {
        const uint32_t other =
            char_state_id(chars_.step(state, LevenshteinCharAutomaton::OTHER_CHAR));
        std::vector<Branch> branches;
        for (const char32_t c : chars_.window_chars(state)) {
            const Utf8Char encoded = encode_utf8(c);
            const bool seen = std::any_of(branches.begin(), branches.end(), [&](const Branch& b) {
                return b.encoded.bytes == encoded.bytes;
            });
            if (seen) {
                continue;
            }
            const uint32_t target = char_state_id(chars_.step(state, c));
            if (target != other) {
                branches.push_back({encoded, target});
            }
        }
        // Bytes 80..C1 and F5..FF never begin a character: they stay on the dead state.
        for (unsigned byte = 0; byte < 0x80; ++byte) {
            set(id, static_cast<uint8_t>(byte), other);
        }
        const SkipStates skips = skip_states(other);
        for (unsigned byte = 0xC2; byte <= 0xF4; ++byte) {
            set(id, static_cast<uint8_t>(byte), skips.after_lead[byte - 0xC2]);
        }
        std::array<bool, 256> branched{};
        for (const Branch& branch : branches) {
            const uint8_t lead = branch.encoded.bytes[0];
            if (branch.encoded.length == 1) {
                set(id, lead, branch.target);
            } else if (!branched[lead]) {
                branched[lead] = true;
                const std::array<uint8_t, 4> prefix{lead, 0, 0, 0};
                set(id, lead, inner_state(branches, prefix, 1, branch.encoded.length, skips));
            }
        }
    }

    const LevenshteinCharAutomaton& chars_;
    uint8_t beyond_;  // max + 1: the distance of the dead state.

    std::vector<uint32_t> table_;
    std::vector<LevenshteinDistance> distances_;
    std::vector<uint8_t> lower_bounds_;                // Per state: a bound for every continuation.
    std::unordered_map<uint64_t, uint32_t> char_ids_;  // Character state key → state.
    std::unordered_map<uint32_t, size_t> skip_ids_;    // Target → its entry in skip_states_.
    std::vector<SkipStates> skip_states_;
    std::unordered_map<std::vector<uint32_t>, uint32_t, RowHash> inner_ids_;
    std::vector<std::pair<LevenshteinCharState, uint32_t>> pending_;  // Still to fill.
};

}  // namespace

LevenshteinDistance LevenshteinDfa::eval(std::string_view text) const {
    uint32_t state = initial_state_;
    for (const char byte : text) {
        state = transition(state, static_cast<uint8_t>(byte));
    }
    return distance(state);
}

LevenshteinAutomatonBuilder::LevenshteinAutomatonBuilder(uint8_t max_distance,
                                                         bool transposition_cost_one)
    : max_distance_(max_distance), transposition_cost_one_(transposition_cost_one) {
    QX_CHECK(max_distance <= MAX_DISTANCE, "Levenshtein automata go up to distance 2");
}

std::optional<LevenshteinDfa> LevenshteinAutomatonBuilder::build_dfa(std::string_view query) const {
    return build(query, false);
}

std::optional<LevenshteinDfa> LevenshteinAutomatonBuilder::build_prefix_dfa(
    std::string_view query) const {
    return build(query, true);
}

std::optional<LevenshteinDfa> LevenshteinAutomatonBuilder::build(std::string_view query,
                                                                 bool prefix) const {
    std::optional<std::vector<char32_t>> decoded = decode_utf8(query);
    if (!decoded) {
        return std::nullopt;
    }
    const LevenshteinCharAutomaton chars(std::move(*decoded), max_distance_,
                                         transposition_cost_one_, prefix);
    std::optional<AssembledDfa> dfa = DfaAssembler(chars, max_distance_).assemble(MAX_STATES);
    if (!dfa) {
        return std::nullopt;
    }
    return LevenshteinDfa(dfa->initial_state, std::move(dfa->table), std::move(dfa->distances));
}

}  // namespace quarrix
