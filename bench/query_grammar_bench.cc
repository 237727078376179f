// Prints how long parsing query texts takes: a typical query, a long flat one, and groups
// nested 10 to 100 deep, where the time per character should stay flat.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "engine/query_grammar/query_grammar.h"

namespace {

using quarrix::query_grammar::GrammarCounters;
using quarrix::query_grammar::parse_query_counted;

// Parses repeatedly for at least 200 ms (and at least 3 times); microseconds per parse.
double time_parse(const std::string& text, GrammarCounters& counters, bool& parsed) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    int parses = 0;
    Clock::duration elapsed{};
    do {
        counters = GrammarCounters{};
        parsed = parse_query_counted(text, counters).has_value();
        ++parses;
        elapsed = Clock::now() - begin;
    } while (parses < 3 || elapsed < std::chrono::milliseconds(200));
    return std::chrono::duration<double, std::micro>(elapsed).count() / parses;
}

std::string nested(size_t levels,
                   const std::string& innermost,
                   const std::string& before,
                   const std::string& after) {
    std::string text = innermost;
    for (size_t i = 0; i < levels; ++i) {
        text = before + text + after;
    }
    return text;
}

}  // namespace

int main() {
    struct Case {
        std::string name;
        std::string text;
    };
    std::vector<Case> cases = {
        {"typical", "title:\"annual report\" (pdf OR docx) -draft size:>=1024 year:[2020 TO *}"},
    };
    std::string flat;
    for (int i = 0; i < 1000; ++i) {
        flat += "word" + std::to_string(i) + (i % 3 == 0 ? " AND " : " OR ");
    }
    cases.push_back({"flat 1000 operands", flat + "end"});
    for (size_t levels : {10, 25, 50, 100}) {
        cases.push_back(
            {fmt::format("leading group x{}", levels), nested(levels, "a b", "(", " a b)")});
    }
    // Each level nests a NOT and a group, so 50 levels reach the nesting bound.
    for (size_t levels : {10, 25, 50}) {
        cases.push_back(
            {fmt::format("ANDNOT reread x{}", levels), nested(levels, "y", "(x ANDNOT ", " Ax)")});
    }
    fmt::print("{:<24} {:>8} {:>12} {:>10} {:>10} {:>8}\n", "query", "chars", "us/parse", "ns/char",
               "rules", "groups");
    for (const Case& c : cases) {
        GrammarCounters counters;
        bool parsed = false;
        const double micros = time_parse(c.text, counters, parsed);
        if (!parsed) {
            fmt::print("{:<24} unexpectedly fails\n", c.name);
            continue;
        }
        fmt::print("{:<24} {:>8} {:>12.2f} {:>10.1f} {:>10} {:>8}\n", c.name, c.text.size(), micros,
                   micros * 1000 / static_cast<double>(c.text.size()), counters.rule_applications,
                   counters.group_reads);
    }
}
