// Prints how long building a Levenshtein automaton takes and how many states it has, for
// typical query words and for long queries, at distances 1 and 2.
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "engine/query/levenshtein_automaton.h"

namespace {

using quarrix::LevenshteinAutomatonBuilder;
using quarrix::LevenshteinDfa;

// The length counts characters, not bytes: 100 characters from the CJK range take 300 bytes. The
// seed is fixed, so the same range and length give the same text on every run. The range must stay
// below U+10000 and clear of the surrogates, since at most three bytes are written per character.
std::string long_text(char32_t lo, char32_t hi, size_t length) {
    std::mt19937 rng(1);
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        const char32_t c = std::uniform_int_distribution<char32_t>(lo, hi)(rng);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Splits the 16 bits into 4, 6 and 6. U+4E2D becomes E4 B8 AD: the top 4 bits give 4,
            // the middle six 38 and the low six 2D.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Builds repeatedly for at least 200 ms (and at least 3 times), returns microseconds per build.
double time_build(const LevenshteinAutomatonBuilder& builder,
                  const std::string& query,
                  bool prefix,
                  uint32_t& states) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    int builds = 0;
    Clock::duration elapsed{};
    // A build of 10 µs repeats about 20,000 times, while one of a second runs just three times.
    do {
        const std::optional<LevenshteinDfa> dfa =
            prefix ? builder.build_prefix_dfa(query) : builder.build_dfa(query);
        // Past the builder's state bound nothing is built: 0 states, the time to refuse.
        states = dfa ? dfa->num_states() : 0;
        ++builds;
        // Taken once per build and used both for the loop condition and for the mean, so the two
        // agree. Destroying an automaton falls after this line and is counted with the next build.
        elapsed = Clock::now() - begin;
    } while (builds < 3 || elapsed < std::chrono::milliseconds(200));
    return std::chrono::duration<double, std::micro>(elapsed).count() / builds;
}

}  // namespace

int main() {
    // Pairs of label and query. They differ for the long texts, which would not fit the column.
    const std::vector<std::pair<std::string, std::string>> queries = {
        {"repot", "repot"},
        {"search", "search"},
        {"document", "document"},
        {"configuration", "configuration"},
        {"internationalization", "internationalization"},
        {"résumé", "résumé"},
        {"中文分词", "中文分词"},
        {"文件搜索工具", "文件搜索工具"},
        {"😀smile", "😀smile"},
        {"ascii ×100", long_text(U'a', U'z', 100)},
        {"ascii ×400", long_text(U'a', U'z', 400)},
        {"CJK ×100", long_text(U'\u4e00', U'\u9fff', 100)},
        {"CJK ×400", long_text(U'\u4e00', U'\u9fff', 400)},
        {"CJK ×1000", long_text(U'\u4e00', U'\u9fff', 1000)},
    };
    fmt::print("{:<22} {:>4} {:>5} {:>6} {:>8} {:>10} {:>9}\n", "query", "dist", "swaps", "prefix",
               "states", "µs/build", "KiB");
    for (const auto& [label, query] : queries) {
        // 14 queries with 8 combinations each make 112 rows of at least 200 ms, so a full run
        // takes over 22 seconds.
        for (const uint8_t distance : {1, 2}) {
            for (const bool transpositions : {false, true}) {
                // Built outside the timed loop and shared by both prefix settings, so its own
                // construction is not part of the figures.
                const LevenshteinAutomatonBuilder builder(distance, transpositions);
                for (const bool prefix : {false, true}) {
                    uint32_t states = 0;
                    const double micros = time_build(builder, query, prefix, states);
                    // The size is computed from the state count, not measured: 256 entries of 4
                    // bytes make 1 KiB per state, so 30 states print 30. A refused build prints 0.
                    fmt::print("{:<22} {:>4} {:>5} {:>6} {:>8} {:>10.1f} {:>9}\n", label, distance,
                               transpositions ? "yes" : "no", prefix ? "yes" : "no",
                               states == 0 ? std::string("refused") : std::to_string(states),
                               micros, states * 256 * sizeof(uint32_t) / 1024);
                }
            }
        }
    }
    return 0;
}
