// The query language: words, field prefixes, quoted texts, "*", ranges in bracket and
// comparison forms, the keywords AND, OR, NOT and TO, the prefixes + and -, parentheses and
// ^ boosts. The grammar only shapes the text into a UserInputAst; it knows no schema.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/common/result.h"
#include "engine/query_grammar/user_input_ast.h"

namespace quarrix::query_grammar {

// Groups and negations nest at most this deep, counted together ("NOT (a)" is two levels).
// Deeper text fails like any other text the rules do not match, so that a hostile query
// cannot exhaust the stack of the thread that parses it, nor of the code that walks the tree.
inline constexpr uint32_t MAX_NESTING_DEPTH = 100;

// The failure of a parse. It carries nothing: no position, no message, no partial tree.
struct QueryGrammarError {
    friend bool operator==(const QueryGrammarError&, const QueryGrammarError&) = default;
};

// Reads a whole query text (UTF-8). Text that is not valid UTF-8 fails. Pure: any number of
// threads may call it at once.
Result<UserInputAst, QueryGrammarError> parse_query(std::string_view text);

enum class BinaryOperand : uint8_t { And, Or };

// The tree of `first` followed by (operator, operand) pairs: AND binds tighter than OR, the
// operands of one level become one clause, and a group of one operand is not wrapped.
// `rest` must not be empty.
UserInputAst aggregate_binary_expressions(UserInputAst first,
                                          std::vector<std::pair<BinaryOperand, UserInputAst>> rest);

// How much work one parse did. Tests and benchmarks use it to show that the cost of a parse
// stays proportional to its text however deep the parentheses go.
struct GrammarCounters {
    uint64_t rule_applications = 0;  // Every rule tried at a position, character tests aside.
    uint64_t group_reads = 0;        // Parenthesised groups whose inside was read.
};

// parse_query, counting its work into `counters`.
Result<UserInputAst, QueryGrammarError> parse_query_counted(std::string_view text,
                                                            GrammarCounters& counters);

}  // namespace quarrix::query_grammar
