/*
 * Turns the text of a literal or of a range bound into index terms for one field of the schema.
 * Both entry points look up the field, refuse it when it is not indexed and then branch on its
 * value type. Text is split by the field's tokenizer and each token becomes a term; numbers,
 * dates, facets and bytes are parsed whole into one term by value_term. A JSON literal gets its
 * path written first and is then read both as a typed value and as text, while a JSON range bound
 * is refused. Bad input comes back as a QueryParserError, passed up by QX_TRY.
 */
#include "engine/query_parser/field_terms.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/common/base64.h"
#include "engine/common/datetime.h"
#include "engine/common/debug_fmt.h"
#include "engine/common/panic.h"
#include "engine/indexer/json_term_writer.h"
#include "engine/query_parser/number_text.h"
#include "engine/schema/facet.h"

namespace quarrix {

namespace {

using Literals = std::vector<LogicalLiteral>;

// Looks the tokenizer up by the name in the field's indexing options. There is no fallback: when
// the manager has none of that name, the error carries both the tokenizer and the field.
Result<TextAnalyzer, QueryParserError> analyzer_of(const TokenizerManager& tokenizers,
                                                   const TextFieldIndexing& indexing,
                                                   const std::string& field_name) {
    std::optional<TextAnalyzer> analyzer = tokenizers.get(indexing.tokenizer);
    if (!analyzer) {
        return Err{QueryParserError::missing_tokenizer(indexing.tokenizer, field_name)};
    }
    return std::move(*analyzer);
}

// (position, term) for every token, each term being `prefix` followed by the token's text.
std::vector<PhraseTerm> analyse(const TextAnalyzer& analyzer,
                                const Term& prefix,
                                std::string_view text) {
    std::vector<PhraseTerm> terms;
    const BoxTokenStream stream = analyzer.token_stream(text);
    stream->process([&](const Token& token) {
        // Each token starts from a fresh copy of the prefix. Appending to one shared term would
        // run tokens together: "a" and "b" would give the prefix with "a", then the prefix with
        // "ab".
        Term term = prefix;
        term.append_bytes(as_bytes(token.text));
        // The position is the token's own and not a count kept here, so any gap the tokenizer
        // leaves between positions carries over into the phrase.
        terms.emplace_back(token.position, std::move(term));
    });
    return terms;
}

// No token gives nothing, one a term, more a phrase where the field keeps positions.
Result<void, QueryParserError> append_text_literal(std::vector<PhraseTerm> terms,
                                                   const TextFieldIndexing& indexing,
                                                   const std::string& field_name,
                                                   Literals& literals) {
    // A lone term drops its position and is accepted whether or not the field keeps positions.
    if (terms.size() == 1) {
        literals.emplace_back(std::move(terms.front().second));
    } else if (terms.size() > 1) {
        // Checked only for several terms, so a field without positions still answers single-token
        // text and refuses only what would need a phrase.
        if (!has_positions(indexing.record)) {
            return Err{QueryParserError::no_positions(field_name)};
        }
        literals.emplace_back(LogicalPhrase{std::move(terms)});
    }
    return {};
}

// The term of a field whose values are not analysed: numbers, dates, facets and bytes.
Result<Term, QueryParserError> value_term(Field field, Type type, const std::string& text) {
    switch (type) {
        case Type::U64: {
            const auto value = parse_u64_text(text);
            if (!value) {
                return Err{QueryParserError::bad_integer(value.error())};
            }
            return Term::from_field_u64(field, *value);
        }
        case Type::I64: {
            const auto value = parse_i64_text(text);
            if (!value) {
                return Err{QueryParserError::bad_integer(value.error())};
            }
            return Term::from_field_i64(field, *value);
        }
        case Type::F64: {
            const auto value = parse_f64_text(text);
            if (!value) {
                return Err{QueryParserError::bad_float(value.error())};
            }
            return Term::from_field_f64(field, *value);
        }
        case Type::Date: {
            // The date parser gives no reason for a failure, so this error has no detail, unlike
            // those of the other types.
            const std::optional<DateTime> value = parse_rfc3339(text);
            if (!value) {
                return Err{QueryParserError::bad_date()};
            }
            return Term::from_field_date(field, *value);
        }
        case Type::Facet: {
            auto facet = Facet::from_text(text);
            if (!facet) {
                return Err{QueryParserError::bad_facet(std::move(facet).error())};
            }
            return Term::create_bytes_term(Type::Facet, field, facet->encoded_bytes());
        }
        case Type::Bytes: {
            const auto bytes = decode_base64(text);
            if (!bytes) {
                return Err{QueryParserError::bad_base64(bytes.error())};
            }
            return Term::from_field_bytes(field, *bytes);
        }
        // Neither type may reach this switch: field_literals handles both before its default case,
        // and range_bound analyses Str itself and refuses Json. They fall out to the panic below.
        case Type::Str:
        case Type::Json:
            break;
    }
    panic("value_term is for fields whose values are not analysed");
}

// The typed reading of a JSON leaf, tried in the order the indexer tries a string leaf
// (date) and then the JSON number kinds; false when the text is none of them.
bool set_json_typed_value(JsonTermWriter& writer, const std::string& text) {
    // The first reading that succeeds wins, so a phrase gives at most one typed value. The text
    // "5" is taken as unsigned and is never tried as signed or as a float.
    if (const std::optional<DateTime> date = parse_rfc3339(text)) {
        writer.set_fast_value(*date);
    } else if (const auto u64 = parse_u64_text(text)) {
        writer.set_fast_value(*u64);
    } else if (const auto i64 = parse_i64_text(text)) {
        writer.set_fast_value(*i64);
    } else if (const auto f64 = parse_f64_text(text)) {
        writer.set_fast_value(*f64);
    } else {
        // Nothing has been set on the writer when this is reached.
        return false;
    }
    return true;
}

// Gives the typed literal first, if the phrase has a typed reading, then the literal of its
// tokens. With a tokenizer that keeps "5" as one token, the phrase "5" gives two literals under
// the same path: an unsigned value and a string.
Result<Literals, QueryParserError> json_literals(const TokenizerManager& tokenizers,
                                                 Field field,
                                                 const FieldEntry& entry,
                                                 std::string_view json_path,
                                                 const std::string& phrase) {
    const TextFieldIndexing& indexing = *entry.field_type().text_indexing();
    const TextAnalyzer analyzer = QX_TRY(analyzer_of(tokenizers, indexing, entry.name()));
    Term term = Term::with_type_and_field(Type::Json, field);
    JsonTermWriter writer = JsonTermWriter::wrap(term);
    // Every segment counts, empty ones included: the path "" is the one key "".
    size_t start = 0;
    while (true) {
        const size_t dot = json_path.find('.', start);
        // Every dot separates. For "a.b", dot is 1 and "a" is pushed, then start is 2 and no dot
        // is found; the count npos - 2 is cut to what is left, "b". For "a." the second start
        // equals the length, which substr allows, and the last segment is empty.
        writer.push_path_segment(json_path.substr(start, dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    Literals literals;
    // The typed term has to be collected before the same writer is switched to the string type
    // below.
    if (set_json_typed_value(writer, phrase)) {
        literals.emplace_back(writer.term());
    }
    // From here the writer's term, holding the path and the string type, is the prefix that each
    // token's bytes are appended to.
    writer.close_path_and_set_type(Type::Str);
    // An error here is returned alone, and the typed literal collected above is lost with it. A
    // phrase that splits into several tokens thus fails on a field without positions even when it
    // also reads as a date.
    QX_TRY(append_text_literal(analyse(analyzer, writer.term(), phrase), indexing, entry.name(),
                               literals));
    return literals;
}

}  // namespace

// The result may be empty without being an error: a text phrase that yields no token gives no
// literal. The path is used for JSON fields only.
Result<Literals, QueryParserError> field_literals(const Schema& schema,
                                                  const TokenizerManager& tokenizers,
                                                  Field field,
                                                  std::string_view json_path,
                                                  const std::string& phrase) {
    const FieldEntry& entry = schema.get_field_entry(field);
    const FieldType& type = entry.field_type();
    if (!type.is_indexed()) {
        return Err{QueryParserError::unindexed_field(entry.name())};
    }
    switch (type.value_type()) {
        case Type::Str: {
            const TextFieldIndexing& indexing = *type.text_indexing();
            const TextAnalyzer analyzer = QX_TRY(analyzer_of(tokenizers, indexing, entry.name()));
            // The empty text makes a term with no token bytes yet, which analyse completes for
            // each token.
            const Term prefix = Term::from_field_text(field, "");
            Literals literals;
            QX_TRY(append_text_literal(analyse(analyzer, prefix, phrase), indexing, entry.name(),
                                       literals));
            return literals;
        }
        case Type::Json:
            return json_literals(tokenizers, field, entry, json_path, phrase);
        // The remaining types go to value_term, which takes the phrase whole, so they give exactly
        // one literal or an error.
        default: {
            Term term = QX_TRY(value_term(field, type.value_type(), phrase));
            return Literals{LogicalLiteral(std::move(term))};
        }
    }
}

Result<TermBound, QueryParserError> range_bound(const Schema& schema,
                                                const TokenizerManager& tokenizers,
                                                Field field,
                                                std::string_view json_path,
                                                const UserInputBound& bound) {
    // The comparison form keeps "*" as plain text, so ">=*" arrives as an inclusive bound with the
    // text "*" and becomes an open side here. This returns before the field is looked at, so an
    // open side gives no error even on an unindexed or JSON field.
    if (bound.kind == UserInputBound::Kind::Unbounded || bound.text == "*") {
        return TermBound::unbounded();
    }
    const FieldEntry& entry = schema.get_field_entry(field);
    const FieldType& type = entry.field_type();
    if (!type.is_indexed()) {
        return Err{QueryParserError::unindexed_field(entry.name())};
    }
    if (type.value_type() == Type::Json) {
        return Err{QueryParserError::unsupported("Range query are not supported on json field.")};
    }
    // JSON fields have been refused above, so a path left at this point was written after a field
    // of another type.
    if (!json_path.empty()) {
        return Err{QueryParserError::unsupported(
            fmt::format("Json path is not supported for field {}", debug_str(entry.name())))};
    }
    // Each branch below either fills this or returns an error, so it can be dereferenced
    // afterwards.
    std::optional<Term> term;
    if (type.value_type() == Type::Str) {
        const TextFieldIndexing& indexing = *type.text_indexing();
        const TextAnalyzer analyzer = QX_TRY(analyzer_of(tokenizers, indexing, entry.name()));
        std::vector<PhraseTerm> terms =
            analyse(analyzer, Term::from_field_text(field, ""), bound.text);
        // A bound has to be exactly one term. Text that yields no token is refused here as well,
        // which also keeps front() valid.
        if (terms.size() != 1) {
            return Err{QueryParserError::unsupported(fmt::format(
                "Range query boundary cannot have multiple tokens: {}.", debug_str(bound.text)))};
        }
        term = std::move(terms.front().second);
    } else {
        term = QX_TRY(value_term(field, type.value_type(), bound.text));
    }
    // Unbounded returned at the top, so what is not inclusive here is exclusive.
    if (bound.kind == UserInputBound::Kind::Inclusive) {
        return TermBound::included(std::move(*term));
    }
    return TermBound::excluded(std::move(*term));
}

}  // namespace quarrix
