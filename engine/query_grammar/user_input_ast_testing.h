// Short builders for expected trees in tests, and their printing by GoogleTest.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "engine/query_grammar/user_input_ast.h"

namespace quarrix {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UserInputAst and not move into ast_testing.
inline void PrintTo(const UserInputAst& ast, std::ostream* out) {
    *out << ast.debug();
}

namespace ast_testing {

// Default construction leaves the optional empty.
inline const std::optional<Occur> NONE;
inline const std::optional<Occur> MUST = Occur::Must;
inline const std::optional<Occur> SHOULD = Occur::Should;
inline const std::optional<Occur> MUST_NOT = Occur::MustNot;

// The phrase is not parsed: lit("a:b") has no field name and the phrase "a:b".
inline UserInputAst lit(std::string phrase) {
    return UserInputAst::leaf(UserInputLiteral{std::nullopt, std::move(phrase)});
}
// The field comes first; swapped arguments would still compile, since both are strings.
inline UserInputAst lit(std::string field, std::string phrase) {
    return UserInputAst::leaf(UserInputLiteral{std::move(field), std::move(phrase)});
}
inline UserInputAst all() {
    return UserInputAst::leaf(UserInputAll{});
}
// A "*" given here stays an inclusive bound with that text and is not equal to unb().
inline UserInputBound incl(std::string text) {
    return UserInputBound::inclusive(std::move(text));
}
inline UserInputBound excl(std::string text) {
    return UserInputBound::exclusive(std::move(text));
}
inline UserInputBound unb() {
    return UserInputBound::unbounded();
}
// Pass std::nullopt for a range without a field. The bounds are stored as given, with no check of
// their order.
inline UserInputAst range(std::optional<std::string> field,
                          UserInputBound lower,
                          UserInputBound upper) {
    return UserInputAst::leaf(UserInputRange{std::move(field), std::move(lower), std::move(upper)});
}
// clause({}) equals the empty query.
inline UserInputAst clause(UserInputAst::Pairs pairs) {
    return UserInputAst::clause(std::move(pairs));
}
inline UserInputAst boost(UserInputAst child, double factor) {
    return UserInputAst::boost(std::move(child), factor);
}

}  // namespace ast_testing
}  // namespace quarrix
