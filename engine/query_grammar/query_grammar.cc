// The rules of the query language that build the tree: levels, boolean expressions,
// sequences of leaves, boosts, groups and negations. The rules that read text into values
// are in text_rules.
#include "engine/query_grammar/query_grammar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "engine/common/panic.h"
#include "engine/query_grammar/query_text.h"
#include "engine/query_grammar/text_rules.h"

namespace quarrix::query_grammar {
namespace {

// A subtree with the depth of the groups and negations nested in it. The depth is a property
// of the subtree alone, not of where it was read, which lets a group's result be reused.
struct Tree {
    UserInputAst ast;
    uint32_t nesting = 0;
};

UserInputAst negate(UserInputAst ast) {
    UserInputAst::Pairs pairs;
    pairs.emplace_back(Occur::MustNot, std::move(ast));
    return UserInputAst::clause(std::move(pairs));
}

Tree leaf_tree(UserInputLeaf leaf) {
    return Tree{UserInputAst::leaf(std::move(leaf)), 0};
}

Tree aggregate(Tree first, std::vector<std::pair<BinaryOperand, Tree>> rest) {
    uint32_t nesting = first.nesting;
    std::vector<std::pair<BinaryOperand, UserInputAst>> operands;
    operands.reserve(rest.size());
    for (auto& [op, tree] : rest) {
        nesting = std::max(nesting, tree.nesting);
        operands.emplace_back(op, std::move(tree.ast));
    }
    return Tree{aggregate_binary_expressions(std::move(first.ast), std::move(operands)), nesting};
}

// A group's outcome once it has been read more than once.
struct GroupMemo {
    uint32_t depth;
    std::optional<Step<Tree>> result;
};

class Grammar {
  public:
    Grammar(const QueryText& text, GrammarCounters& counters)
        : text_(text, counters), counters_(counters) {}

    // The whole text as a tree; nullopt when it does not match.
    std::optional<UserInputAst> parse_to_ast();

  private:
    char32_t ch(size_t index) const { return text_.ch(index); }
    size_t skip_whitespace(size_t at) const { return text_.skip_whitespace(at); }
    void count() { ++counters_.rule_applications; }

    Step<Tree> ast(size_t at, uint32_t depth);
    std::optional<Ok<std::vector<std::pair<BinaryOperand, Tree>>>> binary_rest(size_t at,
                                                                               uint32_t depth);
    Step<Tree> leaves(size_t start, uint32_t depth, Step<Tree>* first);
    Step<Tree> occur_and_leaf(size_t at, uint32_t depth, std::optional<Occur>& occur);
    Step<Tree> boosted_leaf(size_t at, uint32_t depth);
    Step<Tree> leaf(size_t at, uint32_t depth);
    Step<Tree> text_leaf(size_t at);
    Step<Tree> group(size_t at, uint32_t depth);
    Step<Tree> read_group(size_t at, uint32_t depth);
    std::optional<Ok<Tree>> negation(size_t at, uint32_t depth);

    TextRules text_;
    GrammarCounters& counters_;
    // By the position of the "(". Node-based, so references survive the inserts made while a
    // group reads the groups inside it.
    std::unordered_map<size_t, GroupMemo> groups_;
};

std::optional<UserInputAst> Grammar::parse_to_ast() {
    const size_t start = skip_whitespace(0);
    Step<Tree> tree = ast(start, 0);
    if (tree) {
        if (tree->end != text_.size()) {
            return std::nullopt;
        }
        return std::move(tree->value.ast);
    }
    if (tree.error() == Fail::Hard || start != text_.size()) {
        return std::nullopt;
    }
    return UserInputAst::empty_query();
}

// A level is a boolean expression (tried with backtracking) or else a sequence of leaves.
// Both begin with the same boosted leaf unless the text starts with "+" or "-", so that leaf
// is read once and handed to whichever form reads the level: reading it once per form would
// read a leading group twice, its own leading group four times, and so on, doubling the
// work with every level of parentheses.
Step<Tree> Grammar::ast(size_t at, uint32_t depth) {
    count();
    const size_t start = skip_whitespace(at);
    Step<Tree> first = boosted_leaf(start, depth);
    if (first) {
        if (auto rest = binary_rest(first->end, depth)) {
            Tree tree = aggregate(std::move(first->value), std::move(rest->value));
            return Ok<Tree>{std::move(tree), skip_whitespace(rest->end)};
        }
    }
    const bool shares_first = ch(start) != '-' && ch(start) != '+';
    Step<Tree> sequence = leaves(start, depth, shares_first ? &first : nullptr);
    if (!sequence) {
        return fail(sequence_failure(at, start, sequence.error()));
    }
    sequence->end = skip_whitespace(sequence->end);
    return sequence;
}

// What follows the first operand of a boolean expression: one or more of an operator, an
// operand and whitespace. Nullopt when that does not match; the first operand has been
// consumed by then, so the boolean expression failed hard and is backtracked.
std::optional<Ok<std::vector<std::pair<BinaryOperand, Tree>>>> Grammar::binary_rest(
    size_t at, uint32_t depth) {
    count();
    std::vector<std::pair<BinaryOperand, Tree>> rest;
    size_t pos = skip_whitespace(at);
    while (true) {
        BinaryOperand op = BinaryOperand::And;
        Pos after = text_.keyword(pos, "AND");
        if (!after && after.error() == Fail::Soft) {
            op = BinaryOperand::Or;
            after = text_.keyword(pos, "OR");
        }
        if (!after) {
            if (after.error() == Fail::Hard) {
                return std::nullopt;
            }
            break;
        }
        // No whitespace is needed after the keyword: "a ORBIT" is a OR BIT.
        Step<Tree> operand = boosted_leaf(skip_whitespace(*after), depth);
        if (!operand) {
            return std::nullopt;
        }
        pos = skip_whitespace(operand->end);
        rest.emplace_back(op, std::move(operand->value));
    }
    if (rest.empty()) {
        return std::nullopt;
    }
    return Ok<std::vector<std::pair<BinaryOperand, Tree>>>{std::move(rest), pos};
}

// One or more of: an optional "-" or "+", immediately a boosted leaf, then whitespace.
// `first`, when given, is the boosted leaf already read at `start` (where no occur symbol
// stands); it is moved from.
Step<Tree> Grammar::leaves(size_t start, uint32_t depth, Step<Tree>* first) {
    count();
    UserInputAst::Pairs pairs;
    uint32_t nesting = 0;
    size_t pos = start;
    while (true) {
        std::optional<Occur> occur;
        Step<Tree> element = first != nullptr && pairs.empty() ? std::move(*first)
                                                               : occur_and_leaf(pos, depth, occur);
        if (!element) {
            // A symbol without its leaf ("a - b") is a hard failure.
            if (occur || element.error() == Fail::Hard) {
                return fail(Fail::Hard);
            }
            break;
        }
        nesting = std::max(nesting, element->value.nesting);
        pairs.emplace_back(occur, std::move(element->value.ast));
        pos = skip_whitespace(element->end);
    }
    if (pairs.empty()) {
        return fail(Fail::Soft);
    }
    if (pairs.size() > 1) {
        return Ok<Tree>{Tree{UserInputAst::clause(std::move(pairs)), nesting}, pos};
    }
    // A single leaf keeps a "-" as a one-pair clause and drops a "+".
    auto& [occur, ast] = pairs.front();
    if (occur == Occur::MustNot) {
        return Ok<Tree>{Tree{negate(std::move(ast)), nesting}, pos};
    }
    return Ok<Tree>{Tree{std::move(ast), nesting}, pos};
}

Step<Tree> Grammar::occur_and_leaf(size_t at, uint32_t depth, std::optional<Occur>& occur) {
    count();
    if (ch(at) == '-') {
        occur = Occur::MustNot;
    } else if (ch(at) == '+') {
        occur = Occur::Must;
    }
    return boosted_leaf(occur ? at + 1 : at, depth);
}

Step<Tree> Grammar::boosted_leaf(size_t at, uint32_t depth) {
    count();
    Step<Tree> step = leaf(at, depth);
    if (!step || ch(step->end) != '^') {
        return step;
    }
    Step<double> factor = text_.positive_float_number(step->end + 1);
    if (!factor) {
        return fail(Fail::Hard);
    }
    step->end = factor->end;
    // A factor of 1 (however it is written) changes no score and leaves no node.
    if (std::fabs(factor->value - 1.0) > std::numeric_limits<double>::epsilon()) {
        Tree& tree = step->value;
        tree.ast = UserInputAst::boost(std::move(tree.ast), factor->value);
    }
    return step;
}

Step<Tree> Grammar::leaf(size_t at, uint32_t depth) {
    count();
    if (ch(at) == '(') {
        return group(at, depth);
    }
    if (ch(at) == '*') {
        return Ok<Tree>{leaf_tree(UserInputAll{}), at + 1};
    }
    if (auto negated = negation(at, depth)) {
        return std::move(*negated);
    }
    return text_leaf(at);
}

// The leaves that hold no other leaf. Range and field term are tried with backtracking: a
// word such as "title" first reads as the field name of either, and must then be read again
// as a plain word. Kept out of `leaf` so that their values take no room in the frames of
// the recursion through groups.
[[gnu::noinline]] Step<Tree> Grammar::text_leaf(size_t at) {
    if (Step<UserInputRange> r = text_.range(at)) {
        return Ok<Tree>{leaf_tree(std::move(r->value)), r->end};
    }
    if (Step<UserInputLiteral> term = text_.term_query(at)) {
        return Ok<Tree>{leaf_tree(std::move(term->value)), term->end};
    }
    Step<std::string> text = text_.literal(at);
    if (!text) {
        return fail(text.error());
    }
    return Ok<Tree>{leaf_tree(UserInputLiteral{std::nullopt, std::move(text->value)}), text->end};
}

// A group is read again at the same position only after a boolean expression read it and
// then failed, and the sequence of leaves re-reads that text: an operator glued to NOT, as in
// 'x ANDNOT (y) z', where the sequence sees the word ANDNOT. Nested, that would double the
// work per level, so the outcome of a second reading is kept. The outcome depends on the
// text alone: the depth guard counts the open parentheses before the group, which the text
// fixes, since only a group can consume "(" and only a quoted text a double quote. The first
// reading keeps nothing but the fact, so the usual parse copies no trees.
Step<Tree> Grammar::group(size_t at, uint32_t depth) {
    auto [slot, first_reading] = groups_.try_emplace(at, GroupMemo{depth, std::nullopt});
    GroupMemo& memo = slot->second;
    QX_CHECK(memo.depth == depth, "a group is always read under the same parentheses");
    if (memo.result) {
        return *memo.result;
    }
    Step<Tree> result = read_group(at, depth);
    if (!first_reading || !result) {
        memo.result = result;
    }
    return result;
}

// "(", a level (which takes the whitespace on both sides), ")"; no backtracking once the
// "(" is read. The inner tree is the value, with no wrapper.
Step<Tree> Grammar::read_group(size_t at, uint32_t depth) {
    count();
    ++counters_.group_reads;
    // Checked before reading inside, so the recursion itself stays bounded.
    if (depth >= MAX_NESTING_DEPTH) {
        return fail(Fail::Hard);
    }
    Step<Tree> inner = ast(at + 1, depth + 1);
    if (!inner || ch(inner->end) != ')') {
        return fail(Fail::Hard);
    }
    if (++inner->value.nesting > MAX_NESTING_DEPTH) {
        return fail(Fail::Hard);
    }
    inner->end += 1;
    return inner;
}

// "NOT", whitespace, then a leaf (not a boosted leaf: in "NOT a^2" the boost is on the
// negation). Tried with backtracking, so a failure is nullopt. A chain "NOT NOT ... a" is
// read in a loop rather than by recursion: its leaf is wherever the chain stops, and if that
// leaf fails, every NOT of the chain falls back to being read as a word, which is refused,
// so the chain fails as a whole.
std::optional<Ok<Tree>> Grammar::negation(size_t at, uint32_t depth) {
    count();
    size_t pos = at;
    uint32_t negations = 0;
    while (true) {
        Pos after = text_.keyword(pos, "NOT");
        if (!after || !is_whitespace(ch(*after))) {
            break;
        }
        pos = skip_whitespace(*after);
        if (++negations > MAX_NESTING_DEPTH) {
            return std::nullopt;
        }
    }
    if (negations == 0) {
        return std::nullopt;
    }
    Step<Tree> inner = leaf(pos, depth);
    if (!inner || inner->value.nesting + negations > MAX_NESTING_DEPTH) {
        return std::nullopt;
    }
    Tree& tree = inner->value;
    for (uint32_t i = 0; i < negations; ++i) {
        tree.ast = negate(std::move(tree.ast));
    }
    tree.nesting += negations;
    return Ok<Tree>{std::move(tree), inner->end};
}

}  // namespace

UserInputAst aggregate_binary_expressions(
    UserInputAst first, std::vector<std::pair<BinaryOperand, UserInputAst>> rest) {
    // Runs of AND joined operands; OR starts the next run.
    std::vector<std::vector<UserInputAst>> groups(1);
    groups.front().push_back(std::move(first));
    for (auto& [op, operand] : rest) {
        if (op == BinaryOperand::Or) {
            groups.emplace_back();
        }
        groups.back().push_back(std::move(operand));
    }
    if (groups.size() == 1) {
        return UserInputAst::compose(Occur::Must, std::move(groups.front()));
    }
    std::vector<UserInputAst> alternatives;
    alternatives.reserve(groups.size());
    for (std::vector<UserInputAst>& group : groups) {
        alternatives.push_back(UserInputAst::compose(Occur::Must, std::move(group)));
    }
    return UserInputAst::compose(Occur::Should, std::move(alternatives));
}

Result<UserInputAst, QueryGrammarError> parse_query_counted(std::string_view text,
                                                            GrammarCounters& counters) {
    const std::optional<QueryText> decoded = QueryText::decode(text);
    if (!decoded) {
        return Err{QueryGrammarError{}};
    }
    std::optional<UserInputAst> ast = Grammar(*decoded, counters).parse_to_ast();
    if (!ast) {
        return Err{QueryGrammarError{}};
    }
    return std::move(*ast);
}

Result<UserInputAst, QueryGrammarError> parse_query(std::string_view text) {
    GrammarCounters counters;
    return parse_query_counted(text, counters);
}

}  // namespace quarrix::query_grammar
