#include "engine/query_grammar/query_grammar.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/query_grammar/user_input_ast_testing.h"

namespace quarrix::query_grammar {
namespace {

using namespace ast_testing;

struct ParseCase {
    std::string input;
    UserInputAst expected;
};

void expect_parses(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        SCOPED_TRACE("input '" + c.input + "'");
        const auto parsed = parse_query(c.input);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

void expect_fails(const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        const auto parsed = parse_query(input);
        EXPECT_FALSE(parsed.has_value())
            << "input '" << input << "' gave " << parsed.value_or(lit("?")).debug();
    }
}

std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(QueryGrammar, ReadsOccursOperatorsFieldsBoostsAndRanges) {
    expect_parses({
        {"", clause({})},
        {"a", lit("a")},
        {"a b", clause({{NONE, lit("a")}, {NONE, lit("b")}})},
        {"+a b", clause({{MUST, lit("a")}, {NONE, lit("b")}})},
        {"+a", lit("a")},
        {"-a", clause({{MUST_NOT, lit("a")}})},
        {"a -b", clause({{NONE, lit("a")}, {MUST_NOT, lit("b")}})},
        {"a AND b", clause({{MUST, lit("a")}, {MUST, lit("b")}})},
        {"a OR b", clause({{SHOULD, lit("a")}, {SHOULD, lit("b")}})},
        {"a OR b AND k OR d", clause({{SHOULD, lit("a")},
                                      {SHOULD, clause({{MUST, lit("b")}, {MUST, lit("k")}})},
                                      {SHOULD, lit("d")}})},
        {"(a OR b) AND k",
         clause({{MUST, clause({{SHOULD, lit("a")}, {SHOULD, lit("b")}})}, {MUST, lit("k")}})},
        {"(a)", lit("a")},
        {"NOT a", clause({{MUST_NOT, lit("a")}})},
        {"a AND NOT b", clause({{MUST, lit("a")}, {MUST, clause({{MUST_NOT, lit("b")}})}})},
        {"a NOT b", clause({{NONE, lit("a")}, {NONE, clause({{MUST_NOT, lit("b")}})}})},
        {"title:abc", lit("title", "abc")},
        {"title:abc^3", boost(lit("title", "abc"), 3)},
        {"x:-5.5", lit("x", "-5.5")},
        {"f-1:x", lit("f-1", "x")},
        {"*", all()},
        {"*a", clause({{NONE, all()}, {NONE, lit("a")}})},
        {"title:*", lit("title", "*")},
        {"a^2", boost(lit("a"), 2)},
        {"a^1.0", lit("a")},
        {"(a b)^3", boost(clause({{NONE, lit("a")}, {NONE, lit("b")}}), 3)},
        {"[a TO b]", range(std::nullopt, incl("a"), incl("b"))},
        {"{* TO 5]", range(std::nullopt, unb(), incl("5"))},
        {"title: [1 TO *}", range("title", incl("1"), unb())},
        {"price:>=10", range("price", incl("10"), unb())},
        {"price:<-1.5", range("price", unb(), excl("-1.5"))},
        {">5", range(std::nullopt, excl("5"), unb())},
        {"x:>*", range("x", excl("*"), unb())},
        {"x:[2020-01-01T10:00:00Z TO *]", range("x", incl("2020-01-01T10:00:00Z"), unb())},
        {"a ORBIT", clause({{SHOULD, lit("a")}, {SHOULD, lit("BIT")}})},
        {"+a AND b", clause({{MUST, lit("+a")}, {MUST, lit("b")}})},
        {"-\"a\"", clause({{MUST_NOT, lit("a")}})},
        {"title:\"a b\"", lit("title", "a b")},
    });
}

TEST(QueryGrammar, RefusesMisplacedOperatorsFieldsBoostsAndBounds) {
    expect_fails({
        "a - b",   "a AND b c", "a b AND c", "-a AND b",  "a OR -b",    "a AND",
        "AND",     "OR",        "NOT",       "NOT(a)",    "title: abc", "x:2020-01-01T10:00:00Z",
        "x:(a b)", "x:-abc",    "[ 1 TO 5]", "[1 TO 5 ]", "[1TO5]",     "a^",
        "a^.5",    "a^2^3",     "1f:x",      "a:b:c",     "a:",         "()",
        ")",       "(a",        "\"\"",
    });
}

// The kinds of failure the rules imply beyond the ones above: unbalanced parentheses,
// unclosed quotes, operators without an operand on each side, symbols and colons followed
// by whitespace, leftover text, the two forms of a level mixed without parentheses.
TEST(QueryGrammar, RefusesMalformedText) {
    expect_fails({
        "(a))",       "a)",         "( )",  "((a b)",     "\"abc",    "a \"b",       "a OR",
        "OR a",       "a AND OR b", "a -",  "- a",        "+ a",      "a + b",       "--a",
        "a: b",       "NOT -a",     "a^2.", "a^x",        "x:-5.",    "[a TO b",     "[a b]",
        "[AND TO b]", "{a TO b)",   "`a",   "a AND b OR", "a b OR c", "(a) AND b c",
    });
}

TEST(QueryGrammar, ReadsTheEdgeCases) {
    const std::string ideographic_space = "\u3000";
    expect_parses({
        // Whitespace only is the empty query; Unicode whitespace counts as whitespace.
        {" \t\r\n ", clause({})},
        {ideographic_space, clause({})},
        {"  a   b  ", clause({{NONE, lit("a")}, {NONE, lit("b")}})},
        {" a  AND   b ", clause({{MUST, lit("a")}, {MUST, lit("b")}})},
        {"a" + ideographic_space + "b", clause({{NONE, lit("a")}, {NONE, lit("b")}})},
        {"a\u00a0OR\u2003b", clause({{SHOULD, lit("a")}, {SHOULD, lit("b")}})},
        // Occur symbols on a single leaf.
        {"-(a b)", clause({{MUST_NOT, clause({{NONE, lit("a")}, {NONE, lit("b")}})}})},
        {"+(a b)", clause({{NONE, lit("a")}, {NONE, lit("b")}})},
        {"-NOT a", clause({{MUST_NOT, clause({{MUST_NOT, lit("a")}})}})},
        // Keywords: upper case only, AND and OR need nothing after them, NOT needs whitespace.
        {"a ANDROID", clause({{MUST, lit("a")}, {MUST, lit("ROID")}})},
        {"a NOTE", clause({{NONE, lit("a")}, {NONE, lit("NOTE")}})},
        {"and or not", clause({{NONE, lit("and")}, {NONE, lit("or")}, {NONE, lit("not")}})},
        {"NOT NOT a", clause({{MUST_NOT, clause({{MUST_NOT, lit("a")}})}})},
        {"NOT a^2", boost(clause({{MUST_NOT, lit("a")}}), 2)},
        {"NOT:x", lit("NOT", "x")},
        // A boolean expression that fails is read again as a sequence of leaves.
        {"a AND:x", clause({{NONE, lit("a")}, {NONE, lit("AND", "x")}})},
        {"x ANDNOT y", clause({{MUST, lit("x")}, {MUST, clause({{MUST_NOT, lit("y")}})}})},
        {"x ANDNOT y Ax",
         clause({{NONE, lit("x")}, {NONE, lit("ANDNOT")}, {NONE, lit("y")}, {NONE, lit("Ax")}})},
        {"(a b) AND c",
         clause({{MUST, clause({{NONE, lit("a")}, {NONE, lit("b")}})}, {MUST, lit("c")}})},
        // Boosts: exactly 1 is dropped, however written.
        {"a^1", lit("a")},
        {"a^1.00", lit("a")},
        {"a^0", boost(lit("a"), 0)},
        {"a^007", boost(lit("a"), 7)},
        {"a^0.5", boost(lit("a"), 0.5)},
        {"a^2 b", clause({{NONE, boost(lit("a"), 2)}, {NONE, lit("b")}})},
        // 1 + 2^-52 is not more than 2^-52 away from 1; 1 + 2^-51 is.
        {"a^1.0000000000000002", lit("a")},
        {"a^1.0000000000000004", boost(lit("a"), 1.0000000000000004)},
        {"a^" + repeat("9", 400), boost(lit("a"), std::numeric_limits<double>::infinity())},
        // "*" alone is All; elsewhere it is text, except as a whole bracket bound.
        {"a*", lit("a*")},
        {"**", clause({{NONE, all()}, {NONE, all()}})},
        {"[*a TO b*]", range(std::nullopt, incl("*a"), incl("b*"))},
        {"{* TO *}", range(std::nullopt, unb(), unb())},
        {"[* TO 5}", range(std::nullopt, unb(), excl("5"))},
        {"x:<=*", range("x", unb(), incl("*"))},
        // A comparison without a value is a word.
        {"x:>=", lit("x", ">=")},
        {">=", lit(">=")},
        {"x: >5", range("x", excl("5"), unb())},
        {"x:> 5", range("x", excl("5"), unb())},
        {"x:<5", range("x", unb(), excl("5"))},
        // Bound values: date-times, negative numbers, and words that only look like dates.
        {"{2020-01-01T10:00:00.123+02:00 TO 2021-01-01T00:00:00Z]",
         range(std::nullopt, excl("2020-01-01T10:00:00.123+02:00"), incl("2021-01-01T00:00:00Z"))},
        {">=1-01-01T00:00:00Z", range(std::nullopt, incl("1-01-01T00:00:00Z"), unb())},
        {"[2020-01-01 TO 2021]", range(std::nullopt, incl("2020-01-01"), incl("2021"))},
        {"[-5 TO -1.5]", range(std::nullopt, incl("-5"), incl("-1.5"))},
        {"x:-5", lit("x", "-5")},
        // Field names: any script's letters, then numbers of any script, "_" and "-".
        {"é:x", lit("é", "x")},
        {"_f:x", lit("_f", "x")},
        {"x\u0663:y", lit("x\u0663", "y")},  // ARABIC-INDIC DIGIT THREE (Nd).
        {"x\u216b:y", lit("x\u216b", "y")},  // ROMAN NUMERAL TWELVE (Nl).
        {"x\u00b2:y", lit("x\u00b2", "y")},  // SUPERSCRIPT TWO (No).
        // Words: "-" and the grave accent only after the start; no escapes in quotes.
        {"a-b c`d", clause({{NONE, lit("a-b")}, {NONE, lit("c`d")}})},
        {"a(b)", clause({{NONE, lit("a")}, {NONE, lit("b")}})},
        {"\"(a) AND:b \"", lit("(a) AND:b ")},
        {"x:\"NOT\"", lit("x", "NOT")},
        {"!&|<=>~/.\\+*", lit("!&|<=>~/.\\+*")},
    });
}

TEST(QueryGrammar, RefusesTextThatIsNotUtf8) {
    expect_fails({"a\xff", "\xed\xa0\x80", "\xc0\xaf", "caf\xc3"});
}

TEST(QueryGrammar, DebugFormUsesTheTreeNotation) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Clause[]"},
        {"a -b", "Clause[none Lit(a), MustNot Lit(b)]"},
        {"a OR b AND k OR d",
         "Clause[Should Lit(a), Should Clause[Must Lit(b), Must Lit(k)], Should Lit(d)]"},
        {"title:abc^3", "Boost(Lit(title:abc), 3)"},
        {"a^0.5", "Boost(Lit(a), 0.5)"},
        {"*", "All"},
        {"{* TO 5]", "Range(none; Unb; Incl(5))"},
        {"price:<-1.5", "Range(price; Unb; Excl(-1.5))"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        const auto parsed = parse_query(input);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->debug(), expected);
    }
}

TEST(QueryGrammar, OperatorGroupingFlattensEachLevel) {
    using enum BinaryOperand;
    // a AND b AND c: one clause; a OR b AND c AND d: the AND run is one inner clause.
    EXPECT_EQ(aggregate_binary_expressions(lit("a"), {{And, lit("b")}, {And, lit("c")}}),
              clause({{MUST, lit("a")}, {MUST, lit("b")}, {MUST, lit("c")}}));
    EXPECT_EQ(
        aggregate_binary_expressions(lit("a"), {{Or, lit("b")}, {And, lit("c")}, {And, lit("d")}}),
        clause({{SHOULD, lit("a")},
                {SHOULD, clause({{MUST, lit("b")}, {MUST, lit("c")}, {MUST, lit("d")}})}}));
    EXPECT_EQ(aggregate_binary_expressions(lit("a"), {{Or, lit("b")}, {Or, lit("c")}}),
              clause({{SHOULD, lit("a")}, {SHOULD, lit("b")}, {SHOULD, lit("c")}}));
}

// Nesting at and beyond the bound, in groups, negations and both mixed.
TEST(QueryGrammar, NestingIsBounded) {
    const size_t max = MAX_NESTING_DEPTH;
    auto groups = [](size_t n) { return repeat("(", n) + "a" + repeat(")", n); };
    auto negations = [](size_t n) { return repeat("NOT ", n) + "a"; };
    auto mixed = [](size_t pairs) { return repeat("(NOT ", pairs) + "a" + repeat(")", pairs); };

    auto negated = [](size_t n) {
        UserInputAst ast = lit("a");
        for (size_t i = 0; i < n; ++i) {
            ast = clause({{MUST_NOT, ast}});
        }
        return ast;
    };
    expect_parses({
        {groups(max), lit("a")},
        {negations(max), negated(max)},
        {mixed(max / 2), negated(max / 2)},
    });
    expect_fails(
        {groups(max + 1), negations(max + 1), mixed(max / 2 + 1), "(" + negations(max) + ")"});
}

// Far past the bound, the parse fails at the bound instead of recursing into the text.
TEST(QueryGrammar, VeryDeepNestingFailsWithoutExhaustingTheStack) {
    expect_fails({
        repeat("(", 10000),
        repeat("(", 10000) + "a" + repeat(")", 10000),
        repeat("NOT ", 100000) + "a",
        repeat("-(", 10000) + "a",
        repeat("(NOT ", 10000) + "a",
        repeat("a AND (", 10000) + "a",
    });
}

struct Nesting {
    const char* name;
    std::string innermost;
    std::string before;  // The text around each level's inner part.
    std::string after;
    uint64_t reads_per_group;
};

// Work per level of nesting must not grow with the depth: each group is read once (twice
// where a failed boolean expression forces it), and the rules applied grow by the same number
// with every level, so the total stays proportional to the text.
TEST(QueryGrammar, NestedGroupsCostTheSameAtEveryLevel) {
    const std::vector<Nesting> shapes = {
        // A group leads every level: the boolean expression and the sequence both start there.
        {"leading group", "(a b) ", "(", "a b) ", 1},
        {"trailing group", "a b", "a b (", ")", 1},
        {"operators", "a AND b", "(", " OR c) AND d", 1},
        {"excluded group", "a b", "-(", " c) d", 1},
        // The boolean expression reads the group inside NOT, fails at "Ax", and the sequence
        // reads the group again after the word ANDNOT.
        {"reread after ANDNOT", "y", "(x ANDNOT ", " Ax)", 2},
    };
    constexpr size_t LEVELS = 30;
    for (const Nesting& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string text = shape.innermost;
        std::vector<uint64_t> rules;
        for (size_t level = 1; level <= LEVELS; ++level) {
            text = shape.before + text + shape.after;
            GrammarCounters counters;
            ASSERT_TRUE(parse_query_counted(text, counters).has_value()) << text;
            EXPECT_LE(counters.group_reads, shape.reads_per_group * level + 1) << text;
            rules.push_back(counters.rule_applications);
        }
        const uint64_t per_level = rules[2] - rules[1];
        for (size_t level = 2; level < LEVELS; ++level) {
            EXPECT_EQ(rules[level] - rules[level - 1], per_level) << "level " << level + 1;
        }
    }
}

TEST(QueryGrammar, EachGroupOfANestedQueryIsReadOnce) {
    std::string text = "(a b) ";
    for (size_t level = 2; level <= 30; ++level) {
        text = "(" + text + "a b) ";
    }
    GrammarCounters counters;
    const auto parsed = parse_query_counted(text, counters);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(counters.group_reads, 30u);
    // The innermost level, reached through 29 leading groups.
    const UserInputAst* level = &*parsed;
    for (size_t i = 1; i < 30; ++i) {
        ASSERT_NE(level->as_clause(), nullptr);
        ASSERT_EQ(level->as_clause()->size(), 3u);
        level = &level->as_clause()->front().second;
    }
    EXPECT_EQ(*level, clause({{NONE, lit("a")}, {NONE, lit("b")}}));
}

}  // namespace
}  // namespace quarrix::query_grammar
