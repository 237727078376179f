// The rules of the query language that read text into values and hold no other rule's
// tree: words, field names, quoted texts, numbers, date-times, keywords and ranges.
//
// Every rule is applied at a character position and either succeeds, giving a value and the
// position after it, or fails. A failure is soft when the rule consumed nothing and hard when
// it did: an ordered choice moves on to its next alternative only after a soft failure, and
// an alternative "tried with backtracking" turns its hard failure into a soft one. Which
// inputs fail, and which tree a valid one gives, follow from exactly where each rule
// backtracks, so the rules keep those points even where the results look odd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/query_grammar/query_grammar.h"
#include "engine/query_grammar/query_text.h"
#include "engine/query_grammar/user_input_ast.h"

namespace quarrix::query_grammar {

enum class Fail : uint8_t { Soft, Hard };

template <class T>
struct Ok {
    T value;
    size_t end;  // The position after what the rule consumed.
};
template <class T>
using Step = std::expected<Ok<T>, Fail>;
using Pos = std::expected<size_t, Fail>;

inline std::unexpected<Fail> fail(Fail kind) {
    return std::unexpected(kind);
}

// A sequence whose part failed at `at`: hard if it had consumed anything since `start` or
// the part itself failed hard.
Fail sequence_failure(size_t start, size_t at, Fail part);

class TextRules {
  public:
    // Both are borrowed for the life of the rules.
    TextRules(const QueryText& text, GrammarCounters& counters)
        : text_(text), counters_(counters) {}

    char32_t ch(size_t index) const { return text_.at(index); }
    size_t size() const { return text_.size(); }
    size_t skip_whitespace(size_t at) const;
    void count() { ++counters_.rule_applications; }

    // An optional field name, whitespace, then the comparison or the bracket form.
    Step<UserInputRange> range(size_t at);
    // A field name, immediately a negative number, a quoted text or a word.
    Step<UserInputLiteral> term_query(size_t at);
    // A quoted text or a word.
    Step<std::string> literal(size_t at);
    // Digits, optionally "." and digits, as the nearest double.
    Step<double> positive_float_number(size_t at);
    // Soft when the first character differs, hard when a later one does.
    Pos keyword(size_t at, std::string_view keyword);

  private:
    struct Bounds {
        UserInputBound lower;
        UserInputBound upper;
    };

    std::optional<Ok<Bounds>> comparison(size_t at);
    Step<Bounds> brackets(size_t at);
    Step<std::string> bound_value(size_t at);
    std::optional<size_t> date_time(size_t at);
    Step<std::string> field(size_t at);
    Step<std::string> word(size_t at);
    Step<std::string> term_val(size_t at);
    Step<std::string> negative_number(size_t at);
    std::optional<size_t> digits(size_t at) const;
    Pos fraction(size_t at) const;

    const QueryText& text_;
    GrammarCounters& counters_;
};

}  // namespace quarrix::query_grammar
