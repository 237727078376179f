// The query grammar over arbitrary text: it must end (in time proportional to the text),
// refuse what is not UTF-8, and give the same tree every time.
#include <algorithm>

#include "engine/common/binary_serializable.h"
#include "engine/query_grammar/query_grammar.h"

#include "fuzz/fuzz_targets.h"
#include "fuzz/target_list.h"

namespace quarrix::fuzz {

bool run_query_grammar(Bytes input) {
    const std::string_view text = as_text(input);
    query_grammar::GrammarCounters counters;
    const auto parsed = query_grammar::parse_query_counted(text, counters);
    // Each group is read once, twice where a failed boolean expression forces a second
    // reading; anything more grows with the depth and so exponentially with the text.
    const uint64_t opening = static_cast<uint64_t>(std::count(text.begin(), text.end(), '('));
    if (counters.group_reads > 2 * opening + 1) {
        fault("the grammar read " + std::to_string(counters.group_reads) +
              " groups of a text with " + std::to_string(opening) + " opening parentheses");
    }
    if (!parsed) {
        return false;
    }
    if (!serializable_detail::is_valid_utf8(text)) {
        fault("text that is not UTF-8 parsed as " + parsed->debug());
    }
    const auto again = query_grammar::parse_query(text);
    if (!again || !(*again == *parsed)) {
        fault("a second parse differs from " + parsed->debug());
    }
    const UserInputAst copy = *parsed;
    if (!(copy == *parsed) || copy.debug() != parsed->debug()) {
        fault("a copy of the tree differs from " + parsed->debug());
    }
    return true;
}

Seeds query_grammar_seeds() {
    Seeds seeds;
    for (const std::string_view text : {
             "a",
             "a b -c +d",
             "title:abc^3 body:\"quoted text\"",
             "(a OR b) AND NOT c",
             "x ANDNOT y Ax",
             "-(a b) +(c d)^2.5",
             "[a TO b] {* TO 5] title: [1 TO *}",
             "price:>=10 price:<-1.5 x:>* >5",
             "x:[2020-01-01T10:00:00Z TO *] {2020-01-01T10:00:00.123+02:00 TO "
             "2021-01-01T00:00:00Z]",
             "* title:* a*",
             "f-1:x x:-5.5 a^0.5",
             "\xE4\xB8\xAD\xE6\x96\x87 \xE5\x90\x8D\xE5\xAD\x97:\xE5\x80\xBC",
             "a\xC2\xA0OR\xE2\x80\x83"
             "b",
             "((((a)))) ((b c) d)",
         }) {
        seeds.push_back(to_vec(text));
    }
    return seeds;
}

}  // namespace quarrix::fuzz
