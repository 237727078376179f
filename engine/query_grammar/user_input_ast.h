// The tree a query text is read into: clauses with their occurs, literal words and phrases,
// ranges, "*" and boosts. Field names, words and bounds are still plain text here; the query
// parser resolves them against a schema.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/query/occur.h"

namespace quarrix {

// One side of a range. The text is empty for an unbounded side.
struct UserInputBound {
    enum class Kind : uint8_t { Inclusive, Exclusive, Unbounded };

    Kind kind = Kind::Unbounded;
    std::string text;

    static UserInputBound inclusive(std::string text) {
        return UserInputBound{Kind::Inclusive, std::move(text)};
    }
    static UserInputBound exclusive(std::string text) {
        return UserInputBound{Kind::Exclusive, std::move(text)};
    }
    static UserInputBound unbounded() { return UserInputBound{}; }

    // "Incl(v)", "Excl(v)" or "Unb".
    std::string debug() const;
    friend bool operator==(const UserInputBound&, const UserInputBound&) = default;
};

// A word, a number or the content of a quoted text (whether it was quoted is not kept),
// with the field name written before its colon, if any.
struct UserInputLiteral {
    std::optional<std::string> field_name;
    std::string phrase;

    friend bool operator==(const UserInputLiteral&, const UserInputLiteral&) = default;
};

// "*": every document.
struct UserInputAll {
    friend bool operator==(const UserInputAll&, const UserInputAll&) = default;
};

struct UserInputRange {
    std::optional<std::string> field;
    UserInputBound lower;
    UserInputBound upper;

    friend bool operator==(const UserInputRange&, const UserInputRange&) = default;
};

using UserInputLeaf = std::variant<UserInputLiteral, UserInputAll, UserInputRange>;

// "Lit(t)", "Lit(f:t)", "All" or "Range(f; lower; upper)" ("none" for an absent field).
std::string debug_leaf(const UserInputLeaf& leaf);

// A value in a heap cell of its own, copied deeply. It lets a node hold a node, and keeps
// nodes small: the parser's recursion carries trees in its frames.
template <class T>
class Boxed {
  public:
    explicit Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : value_(std::make_unique<T>(*other.value_)) {}
    Boxed& operator=(const Boxed& other) {
        if (this != &other) {
            value_ = std::make_unique<T>(*other.value_);
        }
        return *this;
    }
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(Boxed&&) noexcept = default;

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }

  private:
    std::unique_ptr<T> value_;  // Null only once moved from.
};

// A node of the tree: a clause, a leaf or a boost. A node owns its children; copies are deep.
class UserInputAst {
  public:
    // The occur is absent where the text gave none.
    using Pair = std::pair<std::optional<Occur>, UserInputAst>;
    using Pairs = std::vector<Pair>;

    struct Boost {
        Boxed<UserInputAst> child;
        double factor;
    };

    // The empty query: a clause without pairs.
    static UserInputAst empty_query() { return clause({}); }
    static UserInputAst clause(Pairs pairs) { return UserInputAst(Node(std::move(pairs))); }
    static UserInputAst leaf(UserInputLeaf leaf);
    static UserInputAst boost(UserInputAst child, double factor);

    // One element is returned as it is (the occur is not used); more become a clause giving
    // every element that occur, in list order. The list must not be empty.
    static UserInputAst compose(Occur occur, std::vector<UserInputAst> asts);

    // Null when the node is of another kind.
    const Pairs* as_clause() const { return std::get_if<Pairs>(&node_); }
    const UserInputLeaf* as_leaf() const {
        const auto* leaf = std::get_if<Boxed<UserInputLeaf>>(&node_);
        return leaf != nullptr ? &**leaf : nullptr;
    }
    const Boost* as_boost() const { return std::get_if<Boost>(&node_); }

    bool is_empty_query() const {
        const Pairs* pairs = as_clause();
        return pairs != nullptr && pairs->empty();
    }

    // "Clause[Must Lit(a), none Lit(b)]", "Boost(Lit(a), 2)", or the leaf's form; occurs
    // print as their names, an absent occur as "none". Field and phrase are written as they
    // are, so a literal whose phrase holds a colon reads like one with a field name.
    std::string debug() const;

    friend bool operator==(const UserInputAst& a, const UserInputAst& b);

  private:
    using Node = std::variant<Pairs, Boxed<UserInputLeaf>, Boost>;
    explicit UserInputAst(Node node) : node_(std::move(node)) {}

    Node node_;
};

}  // namespace quarrix
