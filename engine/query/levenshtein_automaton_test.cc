#include "engine/query/levenshtein_automaton.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "engine/fst/automaton.h"
#include "engine/fst/fst_testing.h"
#include "engine/query/dfa_wrapper.h"

namespace quarrix {

void PrintTo(const LevenshteinDistance& distance, std::ostream* out) {
    *out << (distance.is_exact() ? "exact(" : "at_least(") << int{distance.value} << ")";
}

namespace {

using Distance = LevenshteinDistance;

std::string utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The plain table over code points: entry [i][j] is the distance between the query's first i
// characters and the text's first j; a swap of two adjacent characters counts one when asked
// (restricted: a swapped pair is not edited again).
std::vector<std::vector<int>> distance_table(std::u32string_view query,
                                             std::u32string_view text,
                                             bool transpositions) {
    const size_t n = query.size();
    const size_t m = text.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i) {
        for (size_t j = 0; j <= m; ++j) {
            if (i == 0 || j == 0) {
                d[i][j] = static_cast<int>(i + j);
                continue;
            }
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (query[i - 1] == text[j - 1] ? 0 : 1)});
            if (transpositions && i > 1 && j > 1 && query[i - 1] == text[j - 2] &&
                query[i - 2] == text[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d;
}

struct Mode {
    uint8_t distance;
    bool transpositions;
    bool prefix;
};

std::string describe(const Mode& mode) {
    return "distance " + std::to_string(mode.distance) +
           (mode.transpositions ? ", transpositions" : "") + (mode.prefix ? ", prefix" : "");
}

std::vector<Mode> all_modes() {
    std::vector<Mode> modes;
    for (uint8_t distance = 0; distance <= 2; ++distance) {
        for (const bool transpositions : {false, true}) {
            for (const bool prefix : {false, true}) {
                modes.push_back({distance, transpositions, prefix});
            }
        }
    }
    return modes;
}

LevenshteinDfa build(const Mode& mode, std::string_view query) {
    const LevenshteinAutomatonBuilder builder(mode.distance, mode.transpositions);
    std::optional<LevenshteinDfa> dfa =
        mode.prefix ? builder.build_prefix_dfa(query) : builder.build_dfa(query);
    EXPECT_TRUE(dfa.has_value());
    return std::move(*dfa);
}

// Walks the text and checks the state after each character against the table: the distance
// of the text so far (the smallest over its beginnings in prefix mode) when within the maximum;
// otherwise a lower bound, which at a character boundary is the smallest entry of the table's
// column (the closest any continuation can come); and the dead state exactly when no
// continuation can match. Inside a character the state never accepts and its bound holds for
// every later character boundary.
void expect_agrees(const LevenshteinDfa& dfa,
                   const Mode& mode,
                   std::u32string_view query,
                   std::u32string_view text) {
    SCOPED_TRACE("query \"" + utf8(query) + "\", text \"" + utf8(text) + "\", " + describe(mode));
    const auto table = distance_table(query, text, mode.transpositions);
    const int clamp = mode.distance + 1;
    int best = clamp;
    std::vector<int> distances;  // At each character boundary, clamped.
    std::vector<std::pair<size_t, LevenshteinDistance>> inside;  // Boundary before, distance.
    uint32_t state = dfa.initial_state();
    for (size_t j = 0; j <= text.size(); ++j) {
        if (j > 0) {
            const std::string bytes = utf8(text.substr(j - 1, 1));
            for (size_t b = 0; b < bytes.size(); ++b) {
                state = dfa.transition(state, static_cast<uint8_t>(bytes[b]));
                if (b + 1 < bytes.size()) {
                    inside.emplace_back(j - 1, dfa.distance(state));
                }
            }
        }
        int column_min = clamp;
        for (size_t i = 0; i <= query.size(); ++i) {
            column_min = std::min(column_min, table[i][j]);
        }
        const int last = std::min(table[query.size()][j], clamp);
        best = mode.prefix ? std::min(best, last) : last;
        distances.push_back(best);
        const Distance expected = best <= mode.distance
                                      ? Distance::exact(static_cast<uint8_t>(best))
                                      : Distance::at_least(static_cast<uint8_t>(column_min));
        ASSERT_EQ(dfa.distance(state), expected) << "after " << j << " characters";
        ASSERT_EQ(state == LevenshteinDfa::DEAD_STATE, best > mode.distance && column_min == clamp)
            << "after " << j << " characters";
    }
    for (const auto& [before, distance] : inside) {
        ASSERT_FALSE(distance.is_exact()) << "inside character " << before;
        const int closest = *std::min_element(distances.begin() + before + 1, distances.end());
        ASSERT_LE(distance.value, closest) << "inside character " << before;
    }
}

// Queries draw from the first QUERY_CHARS characters, texts from all of them. Many share
// leading bytes, so texts leave a query character at each of its bytes: U+4E2E and U+4E2D share
// two, U+4F60 one with them; U+1F600 and U+20000 share their lead byte, U+1F601 three bytes with
// U+1F600 and U+1F300 two; è shares its lead byte with é.
constexpr char32_t ALPHABET[] = {U'a',      U'b',          U'\u00e9',     U'\u4e2d', U'\u4e2e',
                                 U'\u6587', U'\U0001f600', U'\U00020000', U'c',      U'\u00e8',
                                 U'\u4f60', U'\U0001f601', U'\U0001f300'};
constexpr size_t QUERY_CHARS = 8;

std::u32string random_text(std::mt19937& rng, size_t max_length, size_t alphabet_size) {
    std::uniform_int_distribution<size_t> length(0, max_length);
    std::uniform_int_distribution<size_t> pick(0, alphabet_size - 1);
    std::u32string text(length(rng), U'a');
    for (char32_t& c : text) {
        c = ALPHABET[pick(rng)];
    }
    return text;
}

// A few random insertions, deletions, substitutions and swaps, so that many texts fall near
// the maximum distance.
std::u32string mutate(std::mt19937& rng, std::u32string text) {
    std::uniform_int_distribution<int> edits(0, 3);
    std::uniform_int_distribution<size_t> pick(0, std::size(ALPHABET) - 1);
    for (int e = edits(rng); e > 0; --e) {
        const size_t at = std::uniform_int_distribution<size_t>(0, text.size())(rng);
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0:
                text.insert(text.begin() + at, ALPHABET[pick(rng)]);
                break;
            case 1:
                if (at < text.size()) {
                    text.erase(at, 1);
                }
                break;
            case 2:
                if (at < text.size()) {
                    text[at] = ALPHABET[pick(rng)];
                }
                break;
            default:
                if (at + 1 < text.size()) {
                    std::swap(text[at], text[at + 1]);
                }
        }
    }
    return text;
}

TEST(LevenshteinAutomaton, AgreesWithTheDistanceTableOnRandomTexts) {
    std::mt19937 rng(20240611);
    for (const Mode& mode : all_modes()) {
        for (int round = 0; round < 150; ++round) {
            const std::u32string query = random_text(rng, 7, QUERY_CHARS);
            const LevenshteinDfa dfa = build(mode, utf8(query));
            for (int t = 0; t < 12; ++t) {
                const std::u32string text =
                    t % 3 == 0 ? random_text(rng, 9, std::size(ALPHABET)) : mutate(rng, query);
                ASSERT_NO_FATAL_FAILURE(expect_agrees(dfa, mode, query, text));
            }
        }
    }
}

TEST(LevenshteinAutomaton, AgreesWithTheDistanceTableOnChosenTexts) {
    const std::vector<std::pair<std::u32string, std::vector<std::u32string>>> cases = {
        {U"", {U"", U"a", U"ab", U"\U0001f600", U"abc"}},
        {U"a", {U"", U"a", U"b", U"ab", U"ba", U"bab", U"\u00e9"}},
        {U"report", {U"report", U"rpeort", U"reprot", U"repotr", U"eport", U"reports", U"rep"}},
        {U"repot", {U"report", U"reports", U"repo", U"roped", U"erpot", U"repto"}},
        // One character each, whatever its byte length.
        {U"caf\u00e9", {U"cafe", U"caf", U"caf\u00e9s", U"caf\u00e8", U"cfa\u00e9"}},
        {U"\u4e2d\u6587", {U"\u6587\u4e2d", U"\u4e2d", U"\u4e2d\u6587\u5b57", U"\u4e2e\u6587"}},
        {U"\U0001f600", {U"", U"x", U"\U0001f601", U"\U0001f600\U0001f600", U"\u00e9"}},
        {U"a\U0001f600b", {U"ab", U"\U0001f600ab", U"ba\U0001f600", U"a\U0001f601b"}},
        // A swapped pair is not edited again: 3 apart even with swaps counted as one.
        {U"ca", {U"abc", U"ac", U"a"}},
        {U"aab", {U"aba", U"baa", U"ab", U"aaab"}},
    };
    for (const Mode& mode : all_modes()) {
        for (const auto& [query, texts] : cases) {
            const LevenshteinDfa dfa = build(mode, utf8(query));
            for (const std::u32string& text : texts) {
                ASSERT_NO_FATAL_FAILURE(expect_agrees(dfa, mode, query, text));
            }
        }
    }
}

TEST(LevenshteinAutomaton, CountsCharactersNotBytes) {
    struct Case {
        std::u32string query;
        std::u32string text;
        uint8_t distance;
    };
    const Case cases[] = {
        {U"caf\u00e9", U"cafe", 1},             // 2 bytes replaced by 1.
        {U"\U0001f600", U"x", 1},               // 4 bytes by 1.
        {U"\u4e2d\u6587", U"\u6587\u4e2d", 2},  // 6 bytes, two substitutions.
        {U"\U0001f600", U"\U0001f601", 1},      // Same first 3 bytes.
        {U"\u00e9", U"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.query) + " / " + utf8(c.text));
        const LevenshteinDfa dfa = build({2, false, false}, utf8(c.query));
        EXPECT_EQ(dfa.eval(utf8(c.text)), Distance::exact(c.distance));
    }
}

TEST(LevenshteinAutomaton, SwapsCostOneOnlyWhenAsked) {
    const LevenshteinDfa plain = build({1, false, false}, "report");
    const LevenshteinDfa swaps = build({1, true, false}, "report");
    EXPECT_FALSE(plain.eval("rpeort").is_exact());
    EXPECT_EQ(swaps.eval("rpeort"), Distance::exact(1));
    EXPECT_EQ(plain.eval("rpeort"), Distance::at_least(2));
}

TEST(LevenshteinAutomaton, PrefixModeMatchesTextsBeginningNearTheQuery) {
    const LevenshteinDfa dfa = build({1, false, true}, "repot");
    for (const std::string_view text : {"report", "reports", "repo", "repot", "repotted"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(dfa.eval(text).is_exact());
    }
    for (const std::string_view text : {"roped", "rep", "erpot"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(dfa.eval(text).is_exact());
    }
    // Once some beginning matches, a later and closer one lowers the distance.
    EXPECT_EQ(dfa.eval("repo"), Distance::exact(1));
    EXPECT_EQ(dfa.eval("repotx"), Distance::exact(0));
}

TEST(LevenshteinAutomaton, InvalidUtf8TextIsNeverAccepted) {
    struct Case {
        std::string_view text;
        // The bytes cannot continue valid UTF-8; otherwise the text stops inside a character.
        bool dead;
    };
    const Case cases[] = {
        {"ab\x80", true},              // Stray continuation byte.
        {"ab\xC0\x80", true},          // Overlong NUL.
        {"\xC1\xBF", true},            // Overlong, 2 bytes.
        {"a\xE0\x80\x80", true},       // Overlong, 3 bytes.
        {"a\xED\xA0\x80", true},       // Surrogate.
        {"a\xF0\x80\x80\x80", true},   // Overlong, 4 bytes.
        {"a\xF4\x90\x80\x80", true},   // Past U+10FFFF.
        {"ab\xF5\x80\x80\x80", true},  // Lead byte that never occurs.
        {"abc\xFF", true},
        {"ab\xC3\x41", true},        // Character cut short by an ASCII byte.
        {"\xE4\xB8\xAD\x80", true},  // Continuation byte after a whole character.
        {"ab\xC3", false},           // Ends inside a character.
        {"abc\xE4\xB8", false},
        {"abc\xF0\x9F\x98", false},
    };
    for (const Mode& mode : all_modes()) {
        // At distances 1 and 2 most texts are still alive when the bad byte comes, and the
        // prefix automata have already matched.
        const LevenshteinDfa dfa = build(mode, "ab");
        for (const Case& c : cases) {
            SCOPED_TRACE(describe(mode) + ", text " + std::string(c.text));
            uint32_t state = dfa.initial_state();
            for (const char byte : c.text) {
                state = dfa.transition(state, static_cast<uint8_t>(byte));
            }
            EXPECT_FALSE(dfa.distance(state).is_exact());
            if (c.dead) {
                EXPECT_EQ(state, LevenshteinDfa::DEAD_STATE);
            }
        }
    }
}

TEST(LevenshteinAutomaton, RefusesAQueryThatIsNotUtf8) {
    const LevenshteinAutomatonBuilder builder(1, true);
    for (const std::string_view query : {"\xFF", "ab\xC3", "\xC0\x80", "\xE0\x80\xAF",
                                         "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"}) {
        SCOPED_TRACE(query);
        EXPECT_FALSE(builder.build_dfa(query).has_value());
        EXPECT_FALSE(builder.build_prefix_dfa(query).has_value());
    }
}

TEST(LevenshteinAutomaton, DeadStateIsZeroAndKeepsEveryByte) {
    for (const Mode& mode : all_modes()) {
        SCOPED_TRACE(describe(mode));
        const LevenshteinDfa dfa = build(mode, "ab\u00e9");
        EXPECT_NE(dfa.initial_state(), LevenshteinDfa::DEAD_STATE);
        EXPECT_FALSE(dfa.distance(LevenshteinDfa::DEAD_STATE).is_exact());
        for (unsigned byte = 0; byte < 256; ++byte) {
            ASSERT_EQ(dfa.transition(LevenshteinDfa::DEAD_STATE, static_cast<uint8_t>(byte)),
                      LevenshteinDfa::DEAD_STATE);
        }
    }
}

// A query of hundreds of characters: the automaton grows linearly with the query (the bound
// stated beside the builder), whatever the byte lengths of its characters.
TEST(LevenshteinAutomaton, LongQueriesStayLinearInSize) {
    std::mt19937 rng(7);
    const std::pair<char32_t, char32_t> ranges[] = {{U'a', U'z'},
                                                    {U'\u00c0', U'\u00ff'},
                                                    {U'\u4e00', U'\u9fff'},
                                                    {U'\U0001f300', U'\U0001f5ff'}};
    for (const auto& [lo, hi] : ranges) {
        std::u32string query(300, U'a');
        for (char32_t& c : query) {
            c = std::uniform_int_distribution<char32_t>(lo, hi)(rng);
        }
        for (const Mode& mode : all_modes()) {
            SCOPED_TRACE(fmt::format("{}, characters U+{:04X} to U+{:04X}", describe(mode),
                                     static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)));
            const LevenshteinDfa dfa = build(mode, utf8(query));
            const size_t per_position = mode.distance == 0 ? 8 : mode.distance == 1 ? 32 : 128;
            EXPECT_LE(dfa.num_states(), per_position * (query.size() + 1) + 2);
            // One deletion and one swap: 2 apart, or 3 when swaps cost two.
            std::u32string near = query;
            near.erase(100, 1);
            std::swap(near[200], near[201]);
            const auto table = distance_table(query, near, mode.transpositions);
            int expected = table[query.size()][near.size()];
            for (size_t j = 0; mode.prefix && j <= near.size(); ++j) {
                expected = std::min(expected, table[query.size()][j]);
            }
            const LevenshteinDistance got = dfa.eval(utf8(near));
            EXPECT_EQ(got.is_exact(), expected <= mode.distance);
            if (expected <= mode.distance) {
                EXPECT_EQ(got.value, expected);
            }
            EXPECT_EQ(dfa.eval(utf8(query)), Distance::exact(0));
        }
    }
}

TEST(DfaWrapper, DrivesAByteWalkLikeATermStream) {
    const LevenshteinAutomatonBuilder builder(1, false);
    const DfaWrapper wrapper(*builder.build_prefix_dfa("repot"));
    // A dictionary walk gives up on a branch once can_match is false and selects a term when
    // is_match holds after its last byte.
    const auto selects = [&](std::string_view term) {
        DfaWrapper::State state = wrapper.start();
        for (const char byte : term) {
            state = wrapper.accept(state, static_cast<uint8_t>(byte));
            if (!wrapper.can_match(state)) {
                return false;
            }
        }
        return wrapper.is_match(state);
    };
    EXPECT_TRUE(selects("report"));
    EXPECT_TRUE(selects("reports"));
    EXPECT_TRUE(selects("repo"));
    EXPECT_FALSE(selects("roped"));
    EXPECT_FALSE(selects("rep"));
    EXPECT_FALSE(wrapper.can_match(LevenshteinDfa::DEAD_STATE));
    EXPECT_FALSE(wrapper.is_match(LevenshteinDfa::DEAD_STATE));
    EXPECT_TRUE(wrapper.can_match(wrapper.start()));
}

static_assert(fst::Automaton<DfaWrapper>);

// The terms an FST stream yields through the wrapper are exactly those within the distance,
// in byte order.
TEST(DfaWrapper, SelectsTheTermsOfAnFstStream) {
    std::mt19937 rng(42);
    std::map<std::string, std::u32string> terms;  // By UTF-8 bytes, the dictionary's order.
    const std::u32string queries[] = {U"", U"ab", U"a\u00e9\u4e2d", U"\U0001f600b\u4e2e",
                                      U"abab\u00e9"};
    for (const std::u32string& query : queries) {
        for (int i = 0; i < 150; ++i) {
            const std::u32string term =
                i % 2 == 0 ? mutate(rng, query) : random_text(rng, 6, std::size(ALPHABET));
            terms.emplace(utf8(term), term);
        }
    }
    fst::fixtures::KeyValues pairs;
    for (const auto& [bytes, term] : terms) {
        pairs.emplace_back(bytes, pairs.size());
    }
    const fst::raw::Fst fst = fst::fixtures::build_fst(pairs);
    for (const Mode& mode : all_modes()) {
        for (const std::u32string& query : queries) {
            SCOPED_TRACE("query \"" + utf8(query) + "\", " + describe(mode));
            const DfaWrapper wrapper(build(mode, utf8(query)));
            fst::fixtures::KeyValues expected;
            for (const auto& [key, ordinal] : pairs) {
                const auto table = distance_table(query, terms.at(key), mode.transpositions);
                const std::vector<int>& last = table[query.size()];
                const int distance =
                    mode.prefix ? *std::min_element(last.begin(), last.end()) : last.back();
                if (distance <= mode.distance) {
                    expected.emplace_back(key, ordinal);
                }
            }
            auto stream = fst::search(fst, wrapper).into_stream();
            EXPECT_EQ(fst::fixtures::collect(stream), expected);
        }
    }
}

}  // namespace
}  // namespace quarrix
