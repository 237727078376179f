#include "engine/query_grammar/text_rules.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "engine/common/panic.h"

namespace quarrix::query_grammar {
namespace {

// The nearest double of a decimal text of digits with an optional fraction (no sign, no
// exponent); too large a value is positive infinity.
double decimal_value(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc::result_out_of_range) {
        // Without an exponent, only an integer part beyond the double range overflows; a
        // value below 1 that is out of range underflows and rounds to zero.
        const std::string_view integer = std::string_view(text).substr(0, text.find('.'));
        const bool overflow = integer.find_first_not_of('0') != std::string_view::npos;
        return overflow ? std::numeric_limits<double>::infinity() : 0.0;
    }
    QX_CHECK(ec == std::errc() && ptr == end, "a boost factor the grammar read must convert");
    return value;
}

}  // namespace

Fail sequence_failure(size_t start, size_t at, Fail part) {
    return part == Fail::Hard || at > start ? Fail::Hard : Fail::Soft;
}

size_t TextRules::skip_whitespace(size_t at) const {
    while (is_whitespace(ch(at))) {
        ++at;
    }
    return at;
}

Step<UserInputRange> TextRules::range(size_t at) {
    count();
    std::optional<std::string> field_name;
    size_t pos = at;
    if (Step<std::string> name = field(at)) {
        field_name = std::move(name->value);
        pos = name->end;
    } else if (name.error() == Fail::Hard) {
        return fail(Fail::Hard);
    }
    pos = skip_whitespace(pos);
    std::optional<Ok<Bounds>> bounds = comparison(pos);
    if (!bounds) {
        Step<Bounds> bracketed = brackets(pos);
        if (!bracketed) {
            return fail(sequence_failure(at, pos, bracketed.error()));
        }
        bounds = std::move(*bracketed);
    }
    UserInputRange range{std::move(field_name), std::move(bounds->value.lower),
                         std::move(bounds->value.upper)};
    return Ok<UserInputRange>{std::move(range), bounds->end};
}

// ">=", "<=", "<" or ">" (each tried with backtracking, in that order), whitespace, a bound
// value. In this form "*" is a plain text, not an open side. Tried with backtracking.
std::optional<Ok<TextRules::Bounds>> TextRules::comparison(size_t at) {
    count();
    for (const std::string_view op : {">=", "<=", "<", ">"}) {
        const Pos after = keyword(at, op);
        if (!after) {
            continue;
        }
        Step<std::string> value = bound_value(skip_whitespace(*after));
        if (!value) {
            return std::nullopt;
        }
        std::string& text = value->value;
        Bounds bounds;
        if (op == ">=") {
            bounds.lower = UserInputBound::inclusive(std::move(text));
        } else if (op == ">") {
            bounds.lower = UserInputBound::exclusive(std::move(text));
        } else if (op == "<=") {
            bounds.upper = UserInputBound::inclusive(std::move(text));
        } else {
            bounds.upper = UserInputBound::exclusive(std::move(text));
        }
        return Ok<Bounds>{std::move(bounds), value->end};
    }
    return std::nullopt;
}

// "[" or "{", immediately a bound value, "TO" between whitespace, a bound value, immediately
// "]" or "}". Each side is chosen by its own bracket; exactly "*" leaves it open.
Step<TextRules::Bounds> TextRules::brackets(size_t at) {
    count();
    const char32_t open = ch(at);
    if (open != '[' && open != '{') {
        return fail(Fail::Soft);
    }
    Step<std::string> lower = bound_value(at + 1);
    if (!lower) {
        return fail(Fail::Hard);
    }
    const Pos to = keyword(skip_whitespace(lower->end), "TO");
    if (!to) {
        return fail(Fail::Hard);
    }
    Step<std::string> upper = bound_value(skip_whitespace(*to));
    if (!upper) {
        return fail(Fail::Hard);
    }
    const char32_t close = ch(upper->end);
    if (close != ']' && close != '}') {
        return fail(Fail::Hard);
    }
    auto side = [](std::string text, bool exclusive) {
        if (text == "*") {
            return UserInputBound::unbounded();
        }
        return exclusive ? UserInputBound::exclusive(std::move(text))
                         : UserInputBound::inclusive(std::move(text));
    };
    Bounds bounds{side(std::move(lower->value), open == '{'),
                  side(std::move(upper->value), close == '}')};
    return Ok<Bounds>{std::move(bounds), upper->end + 1};
}

// A date-time (tried with backtracking), else a word, else a negative number.
Step<std::string> TextRules::bound_value(size_t at) {
    count();
    if (const std::optional<size_t> end = date_time(at)) {
        return Ok<std::string>{text_.slice(at, *end), *end};
    }
    Step<std::string> text = word(at);
    if (text || text.error() == Fail::Hard) {
        return text;
    }
    return negative_number(at);
}

// The shape of an RFC 3339 date-time with a year of one or more digits; the numbers are not
// checked. The end, or nullopt.
std::optional<size_t> TextRules::date_time(size_t at) {
    count();
    size_t pos = at;
    auto literal = [&](char32_t c) {
        if (ch(pos) != c) {
            return false;
        }
        ++pos;
        return true;
    };
    auto two_digits = [&] {
        if (!is_ascii_digit(ch(pos)) || !is_ascii_digit(ch(pos + 1))) {
            return false;
        }
        pos += 2;
        return true;
    };
    const std::optional<size_t> year_end = digits(pos);
    if (!year_end) {
        return std::nullopt;
    }
    pos = *year_end;
    if (!(literal('-') && two_digits() && literal('-') && two_digits() && literal('T') &&
          two_digits() && literal(':') && two_digits() && literal(':') && two_digits())) {
        return std::nullopt;
    }
    const Pos seconds_end = fraction(pos);
    if (!seconds_end) {
        return std::nullopt;
    }
    pos = *seconds_end;
    if (literal('Z')) {
        return pos;
    }
    if (!(literal('+') || literal('-'))) {
        return std::nullopt;
    }
    if (two_digits() && literal(':') && two_digits()) {
        return pos;
    }
    return std::nullopt;
}

// No whitespace is allowed after the colon.
Step<UserInputLiteral> TextRules::term_query(size_t at) {
    count();
    Step<std::string> name = field(at);
    if (!name) {
        return fail(name.error());
    }
    const size_t pos = name->end;
    Step<std::string> value = negative_number(pos);
    if (!value && value.error() == Fail::Soft) {
        value = term_val(pos);
    }
    if (!value && value.error() == Fail::Soft) {
        value = word(pos);
    }
    if (!value) {
        return fail(Fail::Hard);
    }
    UserInputLiteral literal{std::move(name->value), std::move(value->value)};
    return Ok<UserInputLiteral>{std::move(literal), value->end};
}

Step<std::string> TextRules::literal(size_t at) {
    count();
    Step<std::string> quoted = term_val(at);
    if (quoted || quoted.error() == Fail::Hard) {
        return quoted;
    }
    return word(at);
}

// A letter or "_", field characters, ":"; the value is the name without the colon. A name
// not followed by ":" fails hard.
Step<std::string> TextRules::field(size_t at) {
    count();
    if (!is_letter(ch(at)) && ch(at) != '_') {
        return fail(Fail::Soft);
    }
    size_t pos = at + 1;
    while (is_field_char(ch(pos))) {
        ++pos;
    }
    if (ch(pos) != ':') {
        return fail(Fail::Hard);
    }
    return Ok<std::string>{text_.slice(at, pos), pos + 1};
}

// A word start, then word characters. The operator keywords (upper case only) are refused,
// hard, since the word has been read by then.
Step<std::string> TextRules::word(size_t at) {
    count();
    if (!is_word_start(ch(at))) {
        return fail(Fail::Soft);
    }
    size_t pos = at + 1;
    while (is_word_char(ch(pos))) {
        ++pos;
    }
    std::string text = text_.slice(at, pos);
    if (text == "AND" || text == "OR" || text == "NOT") {
        return fail(Fail::Hard);
    }
    return Ok<std::string>{std::move(text), pos};
}

// A double quote, one or more other characters, a double quote. No escapes.
Step<std::string> TextRules::term_val(size_t at) {
    count();
    if (ch(at) != '"') {
        return fail(Fail::Soft);
    }
    size_t pos = at + 1;
    while (ch(pos) != END_OF_TEXT && ch(pos) != '"') {
        ++pos;
    }
    if (pos == at + 1 || ch(pos) != '"') {
        return fail(Fail::Hard);
    }
    return Ok<std::string>{text_.slice(at + 1, pos), pos + 1};
}

// "-", digits, optionally "." and digits; the value is the text as written.
Step<std::string> TextRules::negative_number(size_t at) {
    count();
    if (ch(at) != '-') {
        return fail(Fail::Soft);
    }
    const std::optional<size_t> integer_end = digits(at + 1);
    if (!integer_end) {
        return fail(Fail::Hard);
    }
    const Pos end = fraction(*integer_end);
    if (!end) {
        return fail(Fail::Hard);
    }
    return Ok<std::string>{text_.slice(at, *end), *end};
}

Step<double> TextRules::positive_float_number(size_t at) {
    count();
    const std::optional<size_t> integer_end = digits(at);
    if (!integer_end) {
        return fail(Fail::Soft);
    }
    const Pos end = fraction(*integer_end);
    if (!end) {
        return fail(Fail::Hard);
    }
    return Ok<double>{decimal_value(text_.slice(at, *end)), *end};
}

Pos TextRules::keyword(size_t at, std::string_view keyword) {
    count();
    for (size_t i = 0; i < keyword.size(); ++i) {
        if (ch(at + i) != static_cast<char32_t>(keyword[i])) {
            return fail(i == 0 ? Fail::Soft : Fail::Hard);
        }
    }
    return at + keyword.size();
}

// One or more ASCII digits: their end, or nullopt when there is none.
std::optional<size_t> TextRules::digits(size_t at) const {
    if (!is_ascii_digit(ch(at))) {
        return std::nullopt;
    }
    while (is_ascii_digit(ch(at))) {
        ++at;
    }
    return at;
}

// An optional "." with one or more digits: the end (`at` itself when there is no "."), or a
// hard failure for a "." followed by no digit.
Pos TextRules::fraction(size_t at) const {
    if (ch(at) != '.') {
        return at;
    }
    const std::optional<size_t> end = digits(at + 1);
    if (!end) {
        return fail(Fail::Hard);
    }
    return *end;
}

}  // namespace quarrix::query_grammar
