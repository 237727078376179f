// The parsed query resolved against a schema: every word already analysed into terms or
// phrases of concrete fields, every occur decided, field boosts applied. It turns into engine
// queries one node to one query.
#pragma once

#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "engine/query/explanation.h"
#include "engine/query/occur.h"
#include "engine/query/phrase_query.h"
#include "engine/query/query.h"
#include "engine/query/range_query.h"
#include "engine/query_grammar/user_input_ast.h"
#include "engine/schema/field.h"
#include "engine/schema/field_type.h"
#include "engine/schema/term.h"

namespace quarrix {

// Two or more terms of one field at the analyzer's positions.
struct LogicalPhrase {
    std::vector<PhraseTerm> terms;
};

struct LogicalRange {
    Field field;
    Type value_type;
    TermBound lower;
    TermBound upper;
};

struct LogicalAll {};

using LogicalLiteral = std::variant<Term, LogicalPhrase, LogicalRange, LogicalAll>;

class LogicalAst {
  public:
    using Pair = std::pair<Occur, LogicalAst>;
    using Pairs = std::vector<Pair>;

    struct Boost {
        Boxed<LogicalAst> child;
        Score factor;
    };

    static LogicalAst clause(Pairs pairs) { return LogicalAst(Node(std::move(pairs))); }
    static LogicalAst leaf(LogicalLiteral literal) {
        return LogicalAst(Node(Boxed<LogicalLiteral>(std::move(literal))));
    }
    // The tree itself when `factor` is 1 within a float's epsilon, so that a neutral boost
    // costs no wrapper query; otherwise the tree boosted.
    static LogicalAst boosted(LogicalAst tree, Score factor);

    const Pairs* as_clause() const { return std::get_if<Pairs>(&node_); }
    const LogicalLiteral* as_leaf() const {
        const auto* literal = std::get_if<Boxed<LogicalLiteral>>(&node_);
        return literal != nullptr ? &**literal : nullptr;
    }
    const Boost* as_boost() const { return std::get_if<Boost>(&node_); }

  private:
    using Node = std::variant<Pairs, Boxed<LogicalLiteral>, Boost>;
    explicit LogicalAst(Node node) : node_(std::move(node)) {}

    Node node_;
};

// True when the tree could only remove documents: every pair of a clause is MustNot or
// all-negative itself (so a clause without pairs is), a boost when its child is; never a leaf.
bool is_all_negative(const LogicalAst& tree);

// The engine query of the tree. Clauses that hold nothing once their empty sub-clauses are
// dropped match nothing (EmptyQuery); text terms are read with frequencies, without positions.
std::unique_ptr<Query> convert_to_query(const LogicalAst& tree);

}  // namespace quarrix
