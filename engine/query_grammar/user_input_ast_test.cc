/*
 * Checks how query trees are composed, copied, compared and inspected. Expected trees come from
 * the short builders in ast_testing, and nearly every expectation rests on the equality operator,
 * which has a test of its own here.
 */
#include "engine/query_grammar/user_input_ast.h"

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/query_grammar/user_input_ast_testing.h"

namespace quarrix {
namespace {

using namespace ast_testing;

TEST(UserInputAst, ComposeKeepsASingleElementAndWrapsSeveral) {
    // A wrapped result would be a clause and so differ from the bare leaf; this shows that MustNot
    // is dropped.
    EXPECT_EQ(UserInputAst::compose(Occur::MustNot, {lit("a")}), lit("a"));
    EXPECT_EQ(UserInputAst::compose(Occur::Should, {lit("a"), boost(lit("b"), 2), all()}),
              clause({{SHOULD, lit("a")}, {SHOULD, boost(lit("b"), 2)}, {SHOULD, all()}}));
    // The empty list trips the QX_CHECK in compose, which surfaces as a Panic.
    EXPECT_THROW(UserInputAst::compose(Occur::Must, {}), Panic);
}

TEST(UserInputAst, CopiesAreDeep) {
    // A clause inside a boost makes the copy go through both the boxed child and the vector of
    // pairs.
    UserInputAst original = boost(clause({{MUST, lit("a")}}), 2);
    UserInputAst copy = original;
    // The old tree of the original is destroyed here, so the copy must live on nodes of its own.
    original = lit("changed");
    EXPECT_EQ(copy, boost(clause({{MUST, lit("a")}}), 2));
    UserInputAst assigned = lit("x");
    assigned = copy;
    EXPECT_EQ(assigned, copy);
}

// The debug form cannot tell a field name from a phrase holding a colon; equality can.
TEST(UserInputAst, EqualityComparesEveryPart) {
    // Several entries differ in a single part: no occur against MUST, factor 2 against 3,
    // inclusive against exclusive, a field against none, an inclusive "*" against an open side.
    const std::vector<UserInputAst> distinct = {
        lit("a:b"),
        lit("a", "b"),
        lit("b"),
        all(),
        clause({}),
        clause({{NONE, lit("b")}}),
        clause({{MUST, lit("b")}}),
        boost(lit("b"), 2),
        boost(lit("b"), 3),
        range("f", incl("1"), unb()),
        range("f", excl("1"), unb()),
        range(std::nullopt, incl("1"), unb()),
        range("f", incl("1"), incl("*")),
    };
    // All 13 * 13 ordered pairs are compared, so symmetry and equality with itself are covered
    // too.
    for (size_t i = 0; i < distinct.size(); ++i) {
        for (size_t j = 0; j < distinct.size(); ++j) {
            SCOPED_TRACE(distinct[i].debug() + " vs " + distinct[j].debug());
            EXPECT_EQ(distinct[i] == distinct[j], i == j);
        }
    }
    // Both print as "Lit(a:b)".
    EXPECT_EQ(lit("a:b").debug(), lit("a", "b").debug());
}

TEST(UserInputAst, AccessorsMatchTheKind) {
    const UserInputAst leaf = lit("f", "x");
    ASSERT_NE(leaf.as_leaf(), nullptr);
    EXPECT_EQ(leaf.as_clause(), nullptr);
    EXPECT_EQ(leaf.as_boost(), nullptr);
    EXPECT_EQ(std::get<UserInputLiteral>(*leaf.as_leaf()).field_name, "f");

    // The builder takes its child by value, so leaf stays usable for the comparison below.
    const UserInputAst boosted = boost(leaf, 0.5);
    ASSERT_NE(boosted.as_boost(), nullptr);
    EXPECT_EQ(boosted.as_boost()->factor, 0.5);
    EXPECT_EQ(*boosted.as_boost()->child, leaf);

    EXPECT_TRUE(UserInputAst::empty_query().is_empty_query());
    EXPECT_FALSE(clause({{MUST_NOT, leaf}}).is_empty_query());
    EXPECT_FALSE(leaf.is_empty_query());
}

}  // namespace
}  // namespace quarrix
