/*
 * Builds, prints and compares the nodes of the query tree. The factories box a leaf or a boosted
 * child before it goes into the node variant, and compose makes a clause only from two or more
 * elements. Printing and equality walk the tree recursively in the same way: they ask for a
 * clause, then for a leaf, and take what remains as a boost.
 */
#include "engine/query_grammar/user_input_ast.h"

#include "engine/common/debug_fmt.h"
#include "engine/common/panic.h"

namespace quarrix {

std::string UserInputBound::debug() const {
    switch (kind) {
        case Kind::Inclusive:
            return "Incl(" + text + ")";
        case Kind::Exclusive:
            return "Excl(" + text + ")";
        case Kind::Unbounded:
            return "Unb";
    }
    // The cases above return for every enumerator; this covers a kind that holds some other value.
    return "Unb";
}

std::string debug_leaf(const UserInputLeaf& leaf) {
    if (const auto* literal = std::get_if<UserInputLiteral>(&leaf)) {
        if (literal->field_name) {
            return "Lit(" + *literal->field_name + ":" + literal->phrase + ")";
        }
        return "Lit(" + literal->phrase + ")";
    }
    if (std::holds_alternative<UserInputAll>(leaf)) {
        return "All";
    }
    const auto& range = std::get<UserInputRange>(leaf);
    // An absent field prints like a field that is really named "none".
    return "Range(" + range.field.value_or("none") + "; " + range.lower.debug() + "; " +
           range.upper.debug() + ")";
}

UserInputAst UserInputAst::leaf(UserInputLeaf leaf) {
    return UserInputAst(Node(Boxed<UserInputLeaf>(std::move(leaf))));
}

UserInputAst UserInputAst::boost(UserInputAst child, double factor) {
    return UserInputAst(Node(Boost{Boxed<UserInputAst>(std::move(child)), factor}));
}

UserInputAst UserInputAst::compose(Occur occur, std::vector<UserInputAst> asts) {
    // Without this check an empty list would pass the size test below and come out as a clause
    // without pairs, the same value as empty_query().
    QX_CHECK(!asts.empty(), "UserInputAst::compose needs at least one element");
    if (asts.size() == 1) {
        return std::move(asts.front());
    }
    Pairs pairs;
    pairs.reserve(asts.size());
    for (UserInputAst& ast : asts) {
        pairs.emplace_back(occur, std::move(ast));
    }
    return clause(std::move(pairs));
}

std::string UserInputAst::debug() const {
    if (const Pairs* pairs = as_clause()) {
        std::string out = "Clause[";
        for (size_t i = 0; i < pairs->size(); ++i) {
            const auto& [occur, child] = (*pairs)[i];
            if (i > 0) {
                out += ", ";
            }
            out += occur ? std::string(occur_name(*occur)) : std::string("none");
            out += ' ';
            out += child.debug();
        }
        return out + "]";
    }
    if (const UserInputLeaf* leaf = as_leaf()) {
        return debug_leaf(*leaf);
    }
    // The two other alternatives of the variant are ruled out by now, so the pointer is not null.
    const Boost& boost = *as_boost();
    return "Boost(" + boost.child->debug() + ", " + display_f64(boost.factor) + ")";
}

bool operator==(const UserInputAst& a, const UserInputAst& b) {
    // Once the kinds are known to match, testing the accessor of a is enough to dereference that
    // of b.
    if (a.node_.index() != b.node_.index()) {
        return false;
    }
    if (const auto* pairs = a.as_clause()) {
        return *pairs == *b.as_clause();
    }
    if (const auto* leaf = a.as_leaf()) {
        return *leaf == *b.as_leaf();
    }
    const auto& x = *a.as_boost();
    const auto& y = *b.as_boost();
    // Factors are compared exactly, so a NaN factor makes a boost unequal even to its own copy.
    return x.factor == y.factor && *x.child == *y.child;
}

}  // namespace quarrix
