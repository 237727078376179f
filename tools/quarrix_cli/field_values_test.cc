/*
 * Pins down how JSON values, documents and query terms convert into one another, using one schema
 * that has a field of each kind the tests need. The schema is built afresh for every test, and
 * fields are then addressed by number, so the expected values depend on the order in which it adds
 * them. Reading JSON and making terms are each tested with a table of accepted inputs and a table
 * of refused ones, and writing JSON is tested by a round trip. Refusals are compared as whole
 * messages, so a change of wording in the converters has to be made here too.
 */
#include "tools/quarrix_cli/field_values.h"

#include <gtest/gtest.h>

#include "engine/common/json.h"

namespace quarrix_cli {
namespace {

using quarrix::Document;
using quarrix::Field;
using quarrix::FieldEntry;
using quarrix::FieldType;
using quarrix::Term;
using quarrix::Value;
using Json = nlohmann::ordered_json;

// The tests refer to fields by the order of the calls below: title is 0, count 1, delta 2, ratio
// 3, when 4, kind 5, blob 6 and attrs 7. A new field belongs at the end, because one put in
// between would shift the numbers after it.
quarrix::Schema every_type() {
    quarrix::SchemaBuilder builder;
    const quarrix::TextFieldIndexing indexing{quarrix::IndexRecordOption::Position, true,
                                              "default"};
    const quarrix::NumericOptions numeric{true, false, std::nullopt, true};
    builder.add_text_field("title", quarrix::TextOptions{indexing, true});
    builder.add_field(FieldEntry("count", FieldType::u64(numeric)));
    builder.add_field(FieldEntry("delta", FieldType::i64(numeric)));
    builder.add_field(FieldEntry("ratio", FieldType::f64(numeric)));
    builder.add_field(FieldEntry("when", FieldType::date(numeric)));
    builder.add_field(FieldEntry("kind", FieldType::facet(quarrix::FacetOptions{true})));
    builder.add_field(
        FieldEntry("blob", FieldType::bytes(quarrix::BytesOptions{true, false, false, true})));
    builder.add_field(
        FieldEntry("attrs", FieldType::json_object(quarrix::JsonObjectOptions{true, indexing})));
    return std::move(builder).build();
}

// Takes the value without a check, so the texts in the tables must be well-formed JSON with no key
// given twice. The faults under test are then those of the conversion and not of the parser.
Json parsed(std::string_view text) {
    return quarrix::parse_json_unique_keys(text).value();
}

Value date(std::string_view text) {
    return Value::date(quarrix::parse_rfc3339(text).value());
}

// Covers the limits of each number type and the conversions that are easy to lose. The whole
// number 2 is accepted for the f64 field, and noon at +02:00 must equal 10:00 in UTC. In the facet
// case the doubled backslash is JSON escaping, so the facet text holds a single backslash before
// its last slash.
TEST(DocumentFromJsonTest, ValuesFollowTheFieldTypes) {
    const quarrix::Schema schema = every_type();
    const std::vector<uint8_t> blob = {'f', 'o', 'o'};
    const std::pair<std::string_view, std::vector<quarrix::FieldValue>> cases[] = {
        {R"({})", {}},
        {R"({"title": "Hello", "count": 18446744073709551615})",
         {{Field(0), Value::str("Hello")}, {Field(1), Value::u64(UINT64_MAX)}}},
        {R"({"delta": -9223372036854775808, "ratio": 2})",
         {{Field(2), Value::i64(INT64_MIN)}, {Field(3), Value::f64(2.0)}}},
        {R"({"delta": 9223372036854775807, "ratio": -0.5e-3})",
         {{Field(2), Value::i64(INT64_MAX)}, {Field(3), Value::f64(-0.0005)}}},
        {R"({"when": "2024-02-29T12:00:00+02:00"})", {{Field(4), date("2024-02-29T10:00:00Z")}}},
        {R"({"kind": "/docs/a\\/b", "blob": "Zm9v"})",
         {{Field(5), Value::facet(quarrix::Facet::from_text("/docs/a\\/b").value())},
          {Field(6), Value::bytes(blob)}}},
        {R"({"attrs": {"z": 1, "a": {"b": [true, null]}}})",
         {{Field(7),
           Value::json_object(nlohmann::json::parse(R"({"a": {"b": [true, null]}, "z": 1})")
                                  .get<quarrix::JsonObject>())}}},
        // Arrays give several values in order; null gives none.
        {R"({"title": ["a", null, "b"], "count": [], "delta": null})",
         {{Field(0), Value::str("a")}, {Field(0), Value::str("b")}}},
    };
    for (const auto& [text, values] : cases) {
        SCOPED_TRACE(text);
        const auto document = document_from_json(schema, parsed(text));
        // ASSERT leaves the test at the first failure, which keeps the next line from
        // dereferencing a result that holds an error.
        ASSERT_TRUE(document.has_value()) << document.error();
        EXPECT_EQ(*document, Document(values));
    }
}

// Arrays are unpacked before the type check, so [1] for attrs is reported as the integer 1 inside
// it, while an array within an array is refused as nested. A whole number that does not fit adds
// "(out of range)": -1 for count, or 9223372036854775808 for delta, one more than the largest i64.
// The number 1.5 has the wrong form for count and gets no such note.
TEST(DocumentFromJsonTest, FaultsNameTheFieldAndWhatWasFound) {
    const quarrix::Schema schema = every_type();
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"([1])", "expected a JSON object of field values, not sequence"},
        {R"("title")", "expected a JSON object of field values, not string \"title\""},
        {R"({"titel": "x"})", "unknown field \"titel\""},
        {R"({"title": 5})", "field \"title\": expected a string, not integer `5`"},
        {R"({"title": [["a"]]})", "field \"title\": expected a string, not a nested array"},
        {R"({"count": -1})",
         "field \"count\": expected an unsigned integer, not integer `-1` "
         "(out of range)"},
        {R"({"count": 1.5})",
         "field \"count\": expected an unsigned integer, not floating point `1.5`"},
        {R"({"count": "7"})", "field \"count\": expected an unsigned integer, not string \"7\""},
        {R"({"delta": 9223372036854775808})",
         "field \"delta\": expected an integer, not integer `9223372036854775808` (out of range)"},
        {R"({"ratio": true})", "field \"ratio\": expected a number, not boolean `true`"},
        {R"({"when": "2024-02-30T00:00:00Z"})",
         "field \"when\": expected an RFC 3339 date string, not string \"2024-02-30T00:00:00Z\""},
        {R"({"when": 1700000000})",
         "field \"when\": expected an RFC 3339 date string, not integer `1700000000`"},
        {R"({"kind": "docs/a"})",
         "field \"kind\": expected a facet string such as \"/a/b\", not string \"docs/a\""},
        {R"({"blob": "Zm9"})", "field \"blob\": expected a base64 string, not string \"Zm9\""},
        {R"({"attrs": [1]})", "field \"attrs\": expected a JSON object, not integer `1`"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const auto document = document_from_json(schema, parsed(text));
        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(document.error(), message);
    }
}

// The text must already be in the form the writer produces, since the comparison is between
// strings: no spaces, keys in schema order, the date in UTC. Two titles come back as an array and
// the fields with one value come back bare, which is why the input is written that way.
TEST(DocumentToJsonTest, GivesBackWhatDocumentFromJsonRead) {
    const quarrix::Schema schema = every_type();
    const std::string_view text =
        R"({"title":["a","b"],"count":7,"delta":-3,"ratio":0.1,"when":"2024-02-29T10:00:00Z",)"
        R"("kind":"/docs/a\\/b","blob":"//4=","attrs":{"a":[1,2],"z":"x"}})";
    const Document document = document_from_json(schema, parsed(text)).value();
    EXPECT_EQ(document_to_json(schema, document).dump(), text);
}

// Builds the document directly because the value is a pre-tokenized one. It has a text and an
// empty token list, and only the text may appear in the output.
TEST(DocumentToJsonTest, PreTokenizedTextShowsItsText) {
    const quarrix::Schema schema = every_type();
    Document document;
    document.add_field_value(Field(0), Value::pre_tok_str(quarrix::PreTokenizedString{"a b", {}}));
    EXPECT_EQ(document_to_json(schema, document).dump(), R"({"title":"a b"})");
}

// Numbers may carry one leading plus sign, so "42" and "+42" give the same term. Date terms hold
// whole seconds: 1.9 seconds after the epoch must equal the term for 1 second, with the fraction
// cut off and not rounded.
TEST(TermFromTextTest, TextsBecomeTheTermsTheFieldHolds) {
    const quarrix::Schema schema = every_type();
    const std::vector<uint8_t> blob = {0xFF, 0xFE};
    const std::tuple<uint32_t, std::string_view, Term> cases[] = {
        {0, "Hello World", Term::from_field_text(Field(0), "Hello World")},
        {1, "42", Term::from_field_u64(Field(1), 42)},
        {1, "+42", Term::from_field_u64(Field(1), 42)},
        {2, "-42", Term::from_field_i64(Field(2), -42)},
        {3, "2.5", Term::from_field_f64(Field(3), 2.5)},
        {4, "1970-01-01T00:00:01.9Z",
         Term::from_field_date(Field(4), quarrix::parse_rfc3339("1970-01-01T00:00:01Z").value())},
        {5, "/a/b",
         Term::create_bytes_term(quarrix::Type::Facet, Field(5),
                                 quarrix::Facet::from_text("/a/b")->encoded_bytes())},
        {6, "//4=", Term::from_field_bytes(Field(6), blob)},
    };
    for (const auto& [field, text, term] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(term_from_text(schema, Field(field), text).value(), term);
    }
}

// The whole text has to match the type, so an empty text, a trailing space or a second sign is
// refused, as is 18446744073709551616, one more than the largest u64. These messages quote the
// text alone, without the word for its JSON kind. The JSON field is refused whatever the text is.
TEST(TermFromTextTest, TextsNotOfTheTypeAreRefused) {
    const quarrix::Schema schema = every_type();
    const std::tuple<uint32_t, std::string_view, std::string_view> cases[] = {
        {1, "-1", "field \"count\": expected an unsigned integer, not \"-1\""},
        {1, "", "field \"count\": expected an unsigned integer, not \"\""},
        {1, "18446744073709551616",
         "field \"count\": expected an unsigned integer, not \"18446744073709551616\""},
        {2, "+-1", "field \"delta\": expected an integer, not \"+-1\""},
        {2, "1 ", "field \"delta\": expected an integer, not \"1 \""},
        {3, "two", "field \"ratio\": expected a number, not \"two\""},
        {4, "yesterday", "field \"when\": expected an RFC 3339 date string, not \"yesterday\""},
        {5, "a", "field \"kind\": expected a facet string such as \"/a/b\", not \"a\""},
        {6, "!", "field \"blob\": expected a base64 string, not \"!\""},
        {7, "x", "field \"attrs\" is a JSON field: it has no single term to delete by"},
    };
    for (const auto& [field, text, message] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(term_from_text(schema, Field(field), text).error(), message);
    }
}

}  // namespace
}  // namespace quarrix_cli
