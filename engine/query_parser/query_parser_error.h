// Why a query text could not become a query. Each kind has a fixed display text, which the
// application logs as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "engine/common/base64.h"
#include "engine/query_parser/number_text.h"
#include "engine/schema/facet.h"

namespace quarrix {

class QueryParserError {
  public:
    // In variant order; the numbers are stable.
    enum class Kind : uint8_t {
        Syntax = 0,
        Unsupported = 1,
        UnknownField = 2,
        BadInteger = 3,
        BadBase64 = 4,
        BadFloat = 5,
        OnlyExcluding = 6,
        NoDefaultField = 7,
        UnindexedField = 8,
        NoPositions = 9,
        MissingTokenizer = 10,
        PhraseInRangeBound = 11,
        BadDate = 12,
        BadFacet = 13,
    };

    // The tokenizer's name and the field's name.
    struct TokenizerOfField {
        std::string tokenizer;
        std::string field;
        friend bool operator==(const TokenizerOfField&, const TokenizerOfField&) = default;
    };

    static QueryParserError syntax() { return QueryParserError(Kind::Syntax); }
    static QueryParserError unsupported(std::string text) {
        return QueryParserError(Kind::Unsupported, std::move(text));
    }
    // `path`: the field path as the query wrote it.
    static QueryParserError unknown_field(std::string path) {
        return QueryParserError(Kind::UnknownField, std::move(path));
    }
    static QueryParserError bad_integer(ParseIntError e) {
        return QueryParserError(Kind::BadInteger, e);
    }
    static QueryParserError bad_base64(Base64DecodeError e) {
        return QueryParserError(Kind::BadBase64, e);
    }
    static QueryParserError bad_float(ParseFloatError e) {
        return QueryParserError(Kind::BadFloat, e);
    }
    static QueryParserError only_excluding() { return QueryParserError(Kind::OnlyExcluding); }
    static QueryParserError no_default_field() { return QueryParserError(Kind::NoDefaultField); }
    static QueryParserError unindexed_field(std::string field_name) {
        return QueryParserError(Kind::UnindexedField, std::move(field_name));
    }
    static QueryParserError no_positions(std::string field_name) {
        return QueryParserError(Kind::NoPositions, std::move(field_name));
    }
    static QueryParserError missing_tokenizer(std::string tokenizer, std::string field_name) {
        return QueryParserError(Kind::MissingTokenizer,
                                TokenizerOfField{std::move(tokenizer), std::move(field_name)});
    }
    static QueryParserError phrase_in_range_bound() {
        return QueryParserError(Kind::PhraseInRangeBound);
    }
    // The date-time's own parse failure is not kept.
    static QueryParserError bad_date() { return QueryParserError(Kind::BadDate); }
    static QueryParserError bad_facet(FacetPathError e) {
        return QueryParserError(Kind::BadFacet, std::move(e));
    }

    Kind kind() const { return kind_; }
    // The text of Unsupported, the path of UnknownField, the field name of UnindexedField and
    // NoPositions; null for the other kinds.
    const std::string* text() const { return std::get_if<std::string>(&payload_); }
    const TokenizerOfField* tokenizer_of_field() const {
        return std::get_if<TokenizerOfField>(&payload_);
    }
    const ParseIntError* int_error() const { return std::get_if<ParseIntError>(&payload_); }
    const ParseFloatError* float_error() const { return std::get_if<ParseFloatError>(&payload_); }
    const Base64DecodeError* base64_error() const {
        return std::get_if<Base64DecodeError>(&payload_);
    }
    const FacetPathError* facet_error() const { return std::get_if<FacetPathError>(&payload_); }

    // "Syntax Error", "Field does not exists: '\"title\"'", ...
    std::string display() const;

    friend bool operator==(const QueryParserError&, const QueryParserError&) = default;

  private:
    using Payload = std::variant<std::monostate,
                                 std::string,
                                 TokenizerOfField,
                                 ParseIntError,
                                 ParseFloatError,
                                 Base64DecodeError,
                                 FacetPathError>;

    explicit QueryParserError(Kind kind, Payload payload = std::monostate{})
        : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace quarrix
