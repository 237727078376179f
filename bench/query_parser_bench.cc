// Prints how long turning query texts into queries takes with the application's kind of
// parser (two boosted text fields by default), from one word to a long flat query.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "engine/query_parser/query_parser.h"
#include "engine/schema/field_entry.h"

namespace {

using namespace quarrix;

// Words without a field prefix go to the two default fields, name and content, while the typical
// query names size itself, as in size:>=1024. The field handles have to be taken before build(),
// since std::move gives the builder away.
QueryParser make_parser() {
    SchemaBuilder builder;
    const TextOptions text{TextFieldIndexing{IndexRecordOption::Position}, false};
    const Field name = builder.add_text_field("name", text);
    const Field content = builder.add_text_field("content", text);
    builder.add_field(FieldEntry::new_u64("size", NumericOptions{.indexed = true}));
    QueryParser parser(std::move(builder).build(), {name, content}, TokenizerManager());
    parser.set_field_boost(name, 2.0f);
    return parser;
}

// Parses repeatedly for at least 200 ms (and at least 3 times); microseconds per parse.
double time_parse(const QueryParser& parser, const std::string& text, bool& parsed) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    int parses = 0;
    Clock::duration elapsed{};
    // The clock is read after each parse, so the total includes that small cost. A 10 us parse
    // runs about 20,000 times; a 150 ms parse runs 3 times, because of the minimum count, and
    // takes 450 ms.
    do {
        parsed = parser.parse_query(text).has_value();
        ++parses;
        elapsed = Clock::now() - begin;
    } while (parses < 3 || elapsed < std::chrono::milliseconds(200));
    return std::chrono::duration<double, std::micro>(elapsed).count() / parses;
}

}  // namespace

int main() {
    const QueryParser parser = make_parser();
    struct Case {
        std::string name;
        std::string text;
    };
    std::vector<Case> cases = {
        {"one word", "report"},
        {"three words", "annual report draft"},
        {"typical", "name:\"annual report\" (pdf OR docx) -draft size:>=1024"},
    };
    std::string flat;
    // Gives word0 to word199 with no operators or field names: 1,490 characters, counting the
    // space after each word.
    for (int i = 0; i < 200; ++i) {
        flat += fmt::format("word{} ", i);
    }
    cases.push_back({"flat 200 words", flat});
    fmt::print("{:<16} {:>8} {:>12} {:>10}\n", "query", "chars", "us/parse", "ns/char");
    for (const Case& c : cases) {
        bool parsed = false;
        const double micros = time_parse(parser, c.text, parsed);
        if (!parsed) {
            fmt::print("{:<16} unexpectedly fails\n", c.name);
            continue;
        }
        // The time per character lets short and long queries be compared: 12 us for 1,490
        // characters gives about 8.1 ns/char.
        fmt::print("{:<16} {:>8} {:>12.2f} {:>10.1f}\n", c.name, c.text.size(), micros,
                   micros * 1000 / static_cast<double>(c.text.size()));
    }
}
