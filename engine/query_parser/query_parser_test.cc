/*
 * Checks the query parser by comparing the debug text of the query it builds, or the kind and text
 * of the error it returns, with what is expected for each input. A shared test schema supplies
 * fields of many types and index settings, and small helpers assemble the expected debug strings
 * from terms upwards. Two table runners, one for queries and one for errors, feed the inputs to a
 * parser that each test sets up with its own default fields and boosts. The last tests build
 * schemas of their own, for dotted field names and for tokenizers registered late.
 */
#include "engine/query_parser/query_parser.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/common/debug_fmt.h"
#include "engine/core/index.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/segment_testing.h"
#include "engine/schema/field_entry.h"
#include "engine/tokenizer/tokenizers.h"

namespace quarrix {
namespace {

// The tokenizer is given by name alone. An unknown name does not stop the schema from being built;
// it comes to light when a query on the field is parsed, which the odd field relies on.
TextOptions text_indexed(IndexRecordOption record, std::string tokenizer = "default") {
    return TextOptions{TextFieldIndexing{record, true, std::move(tokenizer)}, false};
}

NumericOptions numeric_indexed(bool indexed) {
    return NumericOptions{.indexed = indexed};
}

// One field of every kind, indexed in the ways that change what a word becomes.
struct TestSchema {
    // These ids are written by hand and must equal the order of the add calls in the constructor,
    // whose returned fields are ignored. Expected texts also spell some of them out, such as
    // field=3 for count, so a new field belongs at the end.
    Field name{0};
    Field content{1};
    Field ext{2};  // Text without positions.
    Field count{3};
    Field delta{4};
    Field ratio{5};
    Field born{6};
    Field blob{7};
    Field tag{8};
    Field attrs{9};
    Field flat{10};  // JSON without positions.
    // From here on the fields mostly provoke errors: notes, size, raw_json and bits are not
    // indexed, and odd names a tokenizer that the parser's manager does not have.
    Field notes{11};
    Field size{12};
    Field odd{13};
    Field raw_json{14};
    Field bits{15};
    Schema schema;

    // The order of these calls decides the field ids. Swapping two of them would make the members
    // above point at the wrong fields without any compile error.
    TestSchema() {
        SchemaBuilder builder;
        builder.add_text_field("name", text_indexed(IndexRecordOption::Position));
        builder.add_text_field("content", text_indexed(IndexRecordOption::Position));
        builder.add_text_field("ext", text_indexed(IndexRecordOption::Freq));
        builder.add_field(FieldEntry::new_u64("count", numeric_indexed(true)));
        builder.add_field(FieldEntry::new_i64("delta", numeric_indexed(true)));
        builder.add_field(FieldEntry::new_f64("ratio", numeric_indexed(true)));
        builder.add_field(FieldEntry::new_date("born", numeric_indexed(true)));
        builder.add_field(FieldEntry::new_bytes("blob", BytesOptions{.indexed = true}));
        builder.add_field(FieldEntry::new_facet("tag", FacetOptions{}));
        // attrs and flat differ only in positions: a value that splits into several tokens becomes
        // a phrase on attrs but a NoPositions error on flat.
        builder.add_field(FieldEntry::new_json(
            "attrs", JsonObjectOptions{false, TextFieldIndexing{IndexRecordOption::Position}}));
        builder.add_field(FieldEntry::new_json(
            "flat", JsonObjectOptions{false, TextFieldIndexing{IndexRecordOption::Freq}}));
        builder.add_text_field("notes", TextOptions{.stored = true});
        builder.add_field(FieldEntry::new_u64("size", numeric_indexed(false)));
        builder.add_text_field("odd", text_indexed(IndexRecordOption::Position, "missing"));
        builder.add_field(FieldEntry::new_json("raw_json", JsonObjectOptions{true}));
        builder.add_field(FieldEntry::new_bytes("bits", BytesOptions{.stored = true}));
        schema = std::move(builder).build();
    }

    // Gives a parser without boosts and with a new TokenizerManager of its own, so tests cannot
    // affect each other through registered tokenizers. An empty list is allowed; words without a
    // field then fail with NoDefaultField.
    QueryParser parser(std::vector<Field> default_fields) const {
        return QueryParser(schema, std::move(default_fields), TokenizerManager());
    }

    // The application's main parser: name boosted twice, then content.
    QueryParser name_content() const {
        // The this-> is required: the local variable is already in scope in its own initializer
        // and hides the member function of the same name.
        QueryParser parser = this->parser({name, content});
        parser.set_field_boost(name, 2.0f);
        // A boost of 1 leaves no trace in the query, so the expected texts wrap name in a Boost
        // but leave content bare.
        parser.set_field_boost(content, 1.0f);
        return parser;
    }
};

// Expected debug texts, built from the pieces the queries print.
std::string str_term(Field field, std::string_view text) {
    // debug_str supplies the quotes around the text, so field 0 with foo gives Term(type=Str,
    // field=0, "foo"). The text must be the token after analysis, in lower case for the default
    // tokenizer, not the word as typed.
    return fmt::format("Term(type=Str, field={}, {})", field.field_id(), debug_str(text));
}
std::string term_query(const std::string& term) {
    return "TermQuery(" + term + ")";
}
std::string text_query(Field field, std::string_view text) {
    return term_query(str_term(field, text));
}
// The boost is passed as the text the query prints, which has no trailing zero: "2", not "2.0".
// Floating-point terms differ here, as 1e3 prints as 1000.0.
std::string boost_query(const std::string& query, std::string_view boost) {
    return fmt::format("Boost(query={}, boost={})", query, boost);
}
// Clauses print in the order given, so callers must list them in the order the parser creates
// them. Two clauses give [(Should, A), (Must, B)]; the separator goes before each clause but the
// first.
std::string boolean_query(const std::vector<std::pair<std::string_view, std::string>>& clauses) {
    std::string text = "BooleanQuery { subqueries: [";
    for (size_t i = 0; i < clauses.size(); ++i) {
        text += fmt::format("{}({}, {})", i == 0 ? "" : ", ", clauses[i].first, clauses[i].second);
    }
    return text + "] }";
}
// Numbers the terms 0, 1, 2 and so on, so it describes only phrases without gaps. Where the
// analyzer drops a token in the middle, the expected text has to be written out by hand.
std::string phrase_query(Field field, const std::vector<std::string>& terms) {
    std::string list;
    for (size_t i = 0; i < terms.size(); ++i) {
        list += fmt::format("{}({}, {})", i == 0 ? "" : ", ", i, terms[i]);
    }
    // Doubled braces print as single ones in a fmt format string; boolean_query above appends its
    // braces as plain text and so writes them once.
    return fmt::format("PhraseQuery {{ field: {}, phrase_terms: [{}], slop: 0 }}", field.debug(),
                       list);
}

// The expected text is the complete debug output, compared for equality, so a change in nesting or
// clause order counts as a failure.
struct QueryCase {
    std::string input;
    std::string expected;
};

// Runs every input through the same parser. A wrong query is reported and the loop goes on, but an
// input that fails to parse ends this function at once, since the result could not be
// dereferenced; the calling test still continues after it.
void expect_queries(const QueryParser& parser, const std::vector<QueryCase>& cases) {
    for (const QueryCase& c : cases) {
        SCOPED_TRACE("input '" + c.input + "'");
        const auto query = parser.parse_query(c.input);
        ASSERT_TRUE(query.has_value()) << query.error().display();
        EXPECT_EQ((*query)->debug(), c.expected);
    }
}

// Kind and text are both compared: the kind shows which rule fired, and the text also covers the
// payload, such as the field name or the position of a bad byte.
struct ErrorCase {
    std::string input;
    QueryParserError::Kind kind;
    std::string display;
};

// The counterpart of expect_queries. An input that parses against expectation prints the query it
// became and ends the loop, because there is no error to inspect.
void expect_errors(const QueryParser& parser, const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE("input '" + c.input + "'");
        const auto query = parser.parse_query(c.input);
        ASSERT_FALSE(query.has_value()) << (*query)->debug();
        EXPECT_EQ(query.error().kind(), c.kind);
        EXPECT_EQ(query.error().display(), c.display);
    }
}

// Covers how operators, boosts and empty words shape the query tree when two default fields are
// searched. The first case spells out the whole text by hand, so the helpers that build the other
// expectations are themselves checked against a literal.
TEST(QueryParser, SpreadsWordsOverTheDefaultFieldsWithTheirBoosts) {
    const TestSchema s;
    const Field name = s.name;
    const Field content = s.content;
    // foo over both fields: name boosted, content bare since its boost is 1.
    const auto over_both = [&](std::string_view word) {
        // Clauses follow the order of the default fields, name before content. Both are Should, so
        // a word may match in either field.
        return boolean_query({{"Should", boost_query(text_query(name, word), "2")},
                              {"Should", text_query(content, word)}});
    };
    // Each word expands on its own, so foo bar nests one two-field query per word. AND binds
    // tighter than OR: foo OR bar AND baz keeps bar and baz together as two Must clauses. Boosts
    // nest instead of multiplying: name:foo^3 is 3 around 2, not 6. The tokenizer splits foo-bar
    // in two, which makes it a phrase just as quotes would. Dropping an empty word does not unwrap
    // what remains, so !!! foo is still a boolean query with one clause.
    expect_queries(
        s.name_content(),
        {
            {"foo",
             "BooleanQuery { subqueries: [(Should, Boost(query=TermQuery(Term(type=Str, "
             "field=0, \"foo\")), boost=2)), (Should, TermQuery(Term(type=Str, field=1, "
             "\"foo\")))] }"},
            {"Foo", over_both("foo")},
            {"foo bar",
             boolean_query({{"Should", over_both("foo")}, {"Should", over_both("bar")}})},
            {"+foo -bar",
             boolean_query({{"Must", over_both("foo")}, {"MustNot", over_both("bar")}})},
            {"-foo bar",
             boolean_query({{"MustNot", over_both("foo")}, {"Should", over_both("bar")}})},
            {"foo AND bar",
             boolean_query({{"Must", over_both("foo")}, {"Must", over_both("bar")}})},
            {"foo OR bar AND baz",
             boolean_query({{"Should", over_both("foo")},
                            {"Should", boolean_query({{"Must", over_both("bar")},
                                                      {"Must", over_both("baz")}})}})},
            // NOT without AND is a clause of its own beside the word.
            {"foo NOT bar",
             boolean_query({{"Should", over_both("foo")},
                            {"Should", boolean_query({{"MustNot", over_both("bar")}})}})},
            {"foo^1", over_both("foo")},
            {"foo^2", boost_query(over_both("foo"), "2")},
            {"foo^0.5", boost_query(over_both("foo"), "0.5")},
            {"foo^0", boost_query(over_both("foo"), "0")},
            // 1 once narrowed to a 32-bit score: no boost.
            {"foo^1.00000001", over_both("foo")},
            {"(foo bar)^3",
             boost_query(
                 boolean_query({{"Should", over_both("foo")}, {"Should", over_both("bar")}}), "3")},
            // A field written in the query still takes that field's boost.
            {"name:foo", boost_query(text_query(name, "foo"), "2")},
            {"content:foo", text_query(content, "foo")},
            {"name:foo^3", boost_query(boost_query(text_query(name, "foo"), "2"), "3")},
            {"foo-bar",
             boolean_query({{"Should", boost_query(phrase_query(name, {str_term(name, "foo"),
                                                                       str_term(name, "bar")}),
                                                   "2")},
                            {"Should", phrase_query(content, {str_term(content, "foo"),
                                                              str_term(content, "bar")})}})},
            {"\"to be\"",
             boolean_query({{"Should", boost_query(phrase_query(name, {str_term(name, "to"),
                                                                       str_term(name, "be")}),
                                                   "2")},
                            {"Should", phrase_query(content, {str_term(content, "to"),
                                                              str_term(content, "be")})}})},
            {"*", "AllQuery"},
            {"* -foo", boolean_query({{"Should", "AllQuery"}, {"MustNot", over_both("foo")}})},
            {"", "EmptyQuery"},
            {"   ", "EmptyQuery"},
            // Words without any token: alone the query is empty; next to a real word they drop out.
            {"!!!", "EmptyQuery"},
            {"!!! foo", boolean_query({{"Should", over_both("foo")}})},
            {"foo (!!! %%%)", boolean_query({{"Should", over_both("foo")}})},
            // A boost stays even over nothing; what it boosts is then the empty query.
            {"foo (!!! %%%)^3", boolean_query({{"Should", over_both("foo")},
                                               {"Should", boost_query("EmptyQuery", "3")}})},
        });
}

// With one default field a word is not wrapped in a boolean query, and without a boost it is not
// wrapped in a Boost either. The dot in a.b does not make a field path, since no colon follows; it
// only separates two tokens, which become a phrase.
TEST(QueryParser, OneDefaultFieldWithoutBoostGivesBareQueries) {
    const TestSchema s;
    expect_queries(
        s.parser({s.content}),
        {
            {"foo", text_query(s.content, "foo")},
            {"foo bar", boolean_query({{"Should", text_query(s.content, "foo")},
                                       {"Should", text_query(s.content, "bar")}})},
            {"a.b", phrase_query(s.content, {str_term(s.content, "a"), str_term(s.content, "b")})},
        });
}

TEST(QueryParser, KeepsTheAnalyzerPositionsAsPhraseOffsets) {
    const TestSchema s;
    // The default analyzer drops the 40-byte token but counts it: bar stays two after foo.
    const auto query =
        s.parser({s.content}).parse_query("\"foo " + std::string(40, 'x') + " bar\"");
    ASSERT_TRUE(query.has_value()) << query.error().display();
    // Written by hand because phrase_query would number the terms 0 and 1. The gap must survive:
    // with offset 1 for bar the phrase would ask for adjacent words.
    EXPECT_EQ((*query)->debug(),
              fmt::format("PhraseQuery {{ field: Field(1), phrase_terms: [(0, {}), (2, {})], "
                          "slop: 0 }}",
                          str_term(s.content, "foo"), str_term(s.content, "bar")));
}

// The setting changes only words that carry no operator. A minus still gives MustNot, and an
// explicit OR still gives Should for both of its sides.
TEST(QueryParser, ConjunctionByDefaultRequiresPlainWords) {
    const TestSchema s;
    QueryParser parser = s.parser({s.content});
    // Changes the parser itself, so it has to come before the queries are parsed; that is also why
    // the parser is not const here.
    parser.set_conjunction_by_default();
    const std::string foo = text_query(s.content, "foo");
    const std::string bar = text_query(s.content, "bar");
    expect_queries(parser, {
                               {"foo bar", boolean_query({{"Must", foo}, {"Must", bar}})},
                               {"foo -bar", boolean_query({{"Must", foo}, {"MustNot", bar}})},
                               {"foo OR bar", boolean_query({{"Should", foo}, {"Should", bar}})},
                           });
}

// The type of the named field decides how the text is read, so 42 on count is a U64 term while 17
// on delta is an I64 term. Each input names its field, so the default field plays no part.
TEST(QueryParser, TurnsValuesIntoTermsOfTheirFieldType) {
    const TestSchema s;
    // The date case shows both conversions: 10:00:00.75 at +02:00 becomes 08:00:00Z, two hours
    // earlier and without the fraction. The base64 text AAEC/w== decodes to the four bytes 0, 1, 2
    // and 255.
    expect_queries(s.parser({s.content}),
                   {
                       {"count:42", "TermQuery(Term(type=U64, field=3, 42))"},
                       {"count:+42", "TermQuery(Term(type=U64, field=3, 42))"},
                       {"delta:-5", "TermQuery(Term(type=I64, field=4, -5))"},
                       {"delta:17", "TermQuery(Term(type=I64, field=4, 17))"},
                       {"ratio:2.5", "TermQuery(Term(type=F64, field=5, 2.5))"},
                       {"ratio:-2.5", "TermQuery(Term(type=F64, field=5, -2.5))"},
                       {"ratio:1e3", "TermQuery(Term(type=F64, field=5, 1000.0))"},
                       {"ratio:inf", "TermQuery(Term(type=F64, field=5, inf))"},
                       // Converted to UTC, whole seconds.
                       {"born:\"2020-01-01T10:00:00.75+02:00\"",
                        "TermQuery(Term(type=Date, field=6, 2020-01-01T08:00:00Z))"},
                       {"blob:AAEC/w==", "TermQuery(Term(type=Bytes, field=7, [0, 1, 2, 255]))"},
                       {"tag:/a/b", "TermQuery(Term(type=Facet, field=8, \"/a/b\"))"},
                       // A text field without positions takes words of one token.
                       {"ext:PDF", text_query(s.ext, "pdf")},
                   });
}

// A JSON value has no declared type, so a text that reads as a number or date yields two Should
// clauses: the typed term first, then the analyzed text. 7 is typed as U64, -7 as I64 and 0.5 as
// F64. The text side goes through the tokenizer, so -7 loses its sign and becomes "7", 0.5 becomes
// the phrase "0" "5", and the date falls into five tokens, among them "01t00".
TEST(QueryParser, ReadsJsonPathsWithTypedValuesBeforeText) {
    const TestSchema s;
    const auto json_text = [&](std::string_view path, std::string_view text) {
        // Field 9 is attrs, fixed here because this test searches no other JSON field. The path
        // prints bare and the text quoted, so an empty path shows as path= followed directly by
        // the comma.
        return fmt::format("TermQuery(Term(type=Json, field=9, path={}, vtype=Str, {}))", path,
                           debug_str(text));
    };
    // Field names hold no dots, so a path inside an object is written as a name that is not a
    // field of the schema, searched in the JSON default fields.
    expect_queries(
        s.parser({s.attrs}),
        {
            {"color:Red", json_text("color", "red")},
            {"attrs:red", json_text("", "red")},
            {"n:7",
             boolean_query({{"Should", "TermQuery(Term(type=Json, field=9, path=n, vtype=U64, 7))"},
                            {"Should", json_text("n", "7")}})},
            {"n:-7", boolean_query(
                         {{"Should", "TermQuery(Term(type=Json, field=9, path=n, vtype=I64, -7))"},
                          {"Should", json_text("n", "7")}})},
            {"n:0.5",
             boolean_query(
                 {{"Should", "TermQuery(Term(type=Json, field=9, path=n, vtype=F64, 0.5))"},
                  {"Should", fmt::format("PhraseQuery {{ field: Field(9), phrase_terms: [(0, {}), "
                                         "(1, {})], slop: 0 }}",
                                         "Term(type=Json, field=9, path=n, vtype=Str, \"0\")",
                                         "Term(type=Json, field=9, path=n, vtype=Str, \"5\")")}})},
            {"at:\"2020-01-01T00:00:00Z\"",
             boolean_query(
                 {{"Should",
                   "TermQuery(Term(type=Json, field=9, path=at, vtype=Date, "
                   "2020-01-01T00:00:00Z))"},
                  {"Should",
                   fmt::format("PhraseQuery {{ field: Field(9), phrase_terms: [(0, {}), (1, {}), "
                               "(2, {}), (3, {}), (4, {})], slop: 0 }}",
                               "Term(type=Json, field=9, path=at, vtype=Str, \"2020\")",
                               "Term(type=Json, field=9, path=at, vtype=Str, \"01\")",
                               "Term(type=Json, field=9, path=at, vtype=Str, \"01t00\")",
                               "Term(type=Json, field=9, path=at, vtype=Str, \"00\")",
                               "Term(type=Json, field=9, path=at, vtype=Str, \"00z\")")}})},
        });
}

// The two JSON fields join in for a path no field name matches, while content stays out because it
// is plain text. Clauses keep the order of the default fields. flat has no positions, which does
// not matter here as red is a single token.
TEST(QueryParser, SearchesUnknownPathsInsideJsonDefaultFields) {
    const TestSchema s;
    expect_queries(
        s.parser({s.content, s.attrs, s.flat}),
        {
            // A path that names no field: every indexed JSON default field, none of the others.
            {"color:red",
             boolean_query(
                 {{"Should", "TermQuery(Term(type=Json, field=9, path=color, vtype=Str, \"red\"))"},
                  {"Should",
                   "TermQuery(Term(type=Json, field=10, path=color, vtype=Str, \"red\"))"}})},
            // Without a field name, a JSON default field is searched at the empty key.
            {"red", boolean_query({{"Should", text_query(s.content, "red")},
                                   {"Should",
                                    "TermQuery(Term(type=Json, field=9, path=, vtype=Str, "
                                    "\"red\"))"},
                                   {"Should",
                                    "TermQuery(Term(type=Json, field=10, path=, vtype=Str, "
                                    "\"red\"))"}})},
        });
}

// Bounds are kept as encoded term bytes, whose byte order matches the order of the values. That is
// what lets a range run over the sorted terms of a field.
TEST(QueryParser, BuildsRangesOverTermBytes) {
    const TestSchema s;
    // Numbers take eight bytes, highest first, so 5 ends in 5 after seven zeros. Signed values
    // have the top bit flipped so that negatives sort first: -1 becomes 127 followed by seven
    // times 255. Dates are seconds since 1970 in that same signed form, hence the leading 128.
    // Text bounds go through the tokenizer, so Apple starts with 97, a lower-case a. The facet /a
    // is stored without its leading slash, as the single byte 97.
    expect_queries(
        s.parser({s.content}),
        {
            {"count:[1 TO 5}",
             "RangeQuery { field: Field(3), value_type: U64, left_bound: Included([0, 0, 0, 0, 0, "
             "0, "
             "0, 1]), right_bound: Excluded([0, 0, 0, 0, 0, 0, 0, 5]) }"},
            {"count:>=10",
             "RangeQuery { field: Field(3), value_type: U64, left_bound: Included([0, 0, 0, 0, 0, "
             "0, "
             "0, 10]), right_bound: Unbounded }"},
            {"delta:<-1",
             "RangeQuery { field: Field(4), value_type: I64, left_bound: Unbounded, right_bound: "
             "Excluded([127, 255, 255, 255, 255, 255, 255, 255]) }"},
            {"name:[Apple TO *]",
             "RangeQuery { field: Field(0), value_type: Str, left_bound: Included([97, 112, 112, "
             "108, "
             "101]), right_bound: Unbounded }"},
            // "*" is open in both forms; a range takes no field boost.
            {"name:>*",
             "RangeQuery { field: Field(0), value_type: Str, left_bound: Unbounded, right_bound: "
             "Unbounded }"},
            {"born:[2020-01-01T00:00:00Z TO *]",
             "RangeQuery { field: Field(6), value_type: Date, left_bound: Included([128, 0, 0, 0, "
             "94, "
             "11, 225, 0]), right_bound: Unbounded }"},
            {"tag:[/a TO /b]",
             "RangeQuery { field: Field(8), value_type: Facet, left_bound: Included([97]), "
             "right_bound: Included([98]) }"},
            // Both sides open: nothing is parsed, so even a field that is not indexed passes.
            {"size:{* TO *}",
             "RangeQuery { field: Field(12), value_type: U64, left_bound: Unbounded, right_bound: "
             "Unbounded }"},
        });
    // The parser above has no boosts, so this second one is what shows that a range ignores them:
    // name:foo would be wrapped in a Boost of 3 here, while the range stays bare.
    QueryParser boosted = s.parser({s.content});
    boosted.set_field_boost(s.name, 3.0f);
    expect_queries(boosted, {{"name:[a TO b]",
                              "RangeQuery { field: Field(0), value_type: Str, left_bound: "
                              "Included([97]), right_bound: Included([98]) }"}});
}

// Goes through the error kinds with the exact text of each. The texts are fixed, so a change of
// wording has to be made both here and in display().
TEST(QueryParser, ReportsEveryErrorWithItsText) {
    using Kind = QueryParserError::Kind;
    const TestSchema s;
    // The numeric cases sit just past the limits: 18446744073709551616 is 2^64, one above the
    // largest U64, and -9223372036854775809 is one below the smallest I64. A minus sign on count
    // is an invalid digit, not an overflow. For base64, Zm9- fails at offset 3 on byte 45, the
    // dash; Zm9vY leaves a single symbol over, too little for a byte; in Zh== the h at offset 1
    // has bits set beyond the one byte it completes. A range bound must give exactly one token, so
    // !!! with none is refused like foo-bar with two.
    expect_errors(
        s.name_content(),
        {
            {"foo AND", Kind::Syntax, "Syntax Error"},
            {"(foo", Kind::Syntax, "Syntax Error"},
            {"[a TO b]", Kind::Unsupported,
             "Unsupported query: Range query need to target a specific field."},
            {"name:[a TO foo-bar]", Kind::Unsupported,
             "Unsupported query: Range query boundary cannot have multiple tokens: \"foo-bar\"."},
            {"name:[!!! TO b]", Kind::Unsupported,
             "Unsupported query: Range query boundary cannot have multiple tokens: \"!!!\"."},
            {"attrs:[1 TO 2]", Kind::Unsupported,
             "Unsupported query: Range query are not supported on json field."},
            {"nosuch:foo", Kind::UnknownField, "Field does not exists: '\"nosuch\"'"},
            {"nosuch:[1 TO 2]", Kind::UnknownField, "Field does not exists: '\"nosuch\"'"},
            {"delta:12a", Kind::BadInteger,
             "Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'"},
            {"count:-5", Kind::BadInteger,
             "Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'"},
            {"count:18446744073709551616", Kind::BadInteger,
             "Expected a valid integer: 'ParseIntError { kind: PosOverflow }'"},
            {"delta:-9223372036854775809", Kind::BadInteger,
             "Expected a valid integer: 'ParseIntError { kind: NegOverflow }'"},
            {"blob:Zm9-", Kind::BadBase64, "Expected base64: 'InvalidByte(3, 45)'"},
            {"blob:Zm9vY", Kind::BadBase64, "Expected base64: 'InvalidLength'"},
            {"blob:Zh==", Kind::BadBase64, "Expected base64: 'InvalidLastSymbol(1, 104)'"},
            {"ratio:abc", Kind::BadFloat,
             "Expected a valid float: 'ParseFloatError { kind: Invalid }'"},
            {"-foo", Kind::OnlyExcluding, "Invalid query: Only excluding terms given"},
            {"-foo -bar", Kind::OnlyExcluding, "Invalid query: Only excluding terms given"},
            {"NOT foo", Kind::OnlyExcluding, "Invalid query: Only excluding terms given"},
            {"(-foo)^2", Kind::OnlyExcluding, "Invalid query: Only excluding terms given"},
            // Two words without tokens: each is an empty clause, which counts as excluding.
            {"!!! %%%", Kind::OnlyExcluding, "Invalid query: Only excluding terms given"},
            {"notes:foo", Kind::UnindexedField, "The field '\"notes\"' is not declared as indexed"},
            {"size:3", Kind::UnindexedField, "The field '\"size\"' is not declared as indexed"},
            {"bits:AA==", Kind::UnindexedField, "The field '\"bits\"' is not declared as indexed"},
            {"raw_json:v", Kind::UnindexedField,
             "The field '\"raw_json\"' is not declared as indexed"},
            {"size:[1 TO 2]", Kind::UnindexedField,
             "The field '\"size\"' is not declared as indexed"},
            {"ext:foo-bar", Kind::NoPositions,
             "The field '\"ext\"' does not have positions indexed"},
            {"flat:foo-bar", Kind::NoPositions,
             "The field '\"flat\"' does not have positions indexed"},
            {"odd:foo", Kind::MissingTokenizer,
             "The tokenizer '\"missing\"' for the field '\"odd\"' is unknown"},
            {"born:yesterday", Kind::BadDate, "The date field has an invalid format"},
            {"born:\"2020-02-30T00:00:00Z\"", Kind::BadDate,
             "The date field has an invalid format"},
            {"tag:a/b", Kind::BadFacet,
             "The facet field is malformed: Failed to parse the facet string: 'a/b'"},
        });
    // In content:foo bar the prefix reaches only foo. bar is left without a field, and with no
    // default fields that fails the whole query.
    expect_errors(s.parser({}), {
                                    {"foo", Kind::NoDefaultField,
                                     "No default field declared and no field specified in query"},
                                    {"content:foo bar", Kind::NoDefaultField,
                                     "No default field declared and no field specified in query"},
                                });
    // Built directly from its factory, since none of the inputs above yields this kind; a range
    // bound of several tokens is reported as Unsupported.
    EXPECT_EQ(QueryParserError::phrase_in_range_bound().display(),
              "A range query cannot have a phrase as one of the bounds");
}

// Several inputs here hold two faults, and the reported one must be the first met. The first two
// cases are the same clauses swapped, so the error has to change with the order.
TEST(QueryParser, ReturnsTheFirstErrorInReadingOrder) {
    using Kind = QueryParserError::Kind;
    const TestSchema s;
    // In the count range both bounds fail as BadInteger, so the kind alone would not tell them
    // apart: InvalidDigit belongs to -1, while the upper bound would give PosOverflow. For
    // foo-bar, content could take the phrase, but the failure on ext, the first default field,
    // fails the whole query.
    expect_errors(
        s.parser({s.ext, s.content}),
        {
            // Clauses from the left.
            {"notes:foo delta:12a", Kind::UnindexedField,
             "The field '\"notes\"' is not declared as indexed"},
            {"delta:12a notes:foo", Kind::BadInteger,
             "Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'"},
            // The lower bound before the upper one.
            {"count:[-1 TO 18446744073709551616]", Kind::BadInteger,
             "Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'"},
            // The default fields in their order: ext cannot take a phrase.
            {"foo-bar", Kind::NoPositions, "The field '\"ext\"' does not have positions indexed"},
        });
}

TEST(QueryParser, SplitsPathsAtTheLongestFieldName) {
    // Uses its own schema because the shared one has no dotted names. Here a is also the start of
    // a.b, so a split at the first dot would give a different answer from the longest match.
    SchemaBuilder builder;
    const Field a = builder.add_text_field("a", text_indexed(IndexRecordOption::Position));
    builder.add_text_field("a.b", text_indexed(IndexRecordOption::Position));
    const QueryParser parser(std::move(builder).build(), {a}, TokenizerManager());
    // Each entry maps a path to the field name and the rest. a.b.c gives a.b and c, but a.x.b.c
    // gives a and x.b.c, since neither a.x nor a.x.b is a field. When no field matches, as with
    // zz.y, the name is empty and the whole path is returned as the rest.
    const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
        {"", {"", ""}},      {"a", {"a", ""}},        {"a.b", {"a.b", ""}},
        {"a.x", {"a", "x"}}, {"a.b.c", {"a.b", "c"}}, {"a.x.b.c", {"a", "x.b.c"}},
        {"a.", {"a", ""}},   {"zz.y", {"", "zz.y"}},  {"b", {"", "b"}},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        const auto [field_name, json_path] = parser.split_full_path(path);
        EXPECT_EQ(field_name, expected.first);
        EXPECT_EQ(json_path, expected.second);
    }
}

// Shows that a parser made with for_index looks tokenizers up in the index's own manager, and does
// so for each query, not when it is built.
TEST(QueryParser, SharesTheTokenizersOfItsIndex) {
    SchemaBuilder builder;
    const Field code =
        builder.add_text_field("code", text_indexed(IndexRecordOption::Position, "verbatim"));
    // Has to be declared before the index so that the directory is still there when the index is
    // destroyed.
    const TestTempFolder folder;
    const Index index = segment_testing::make_index(folder.path(), std::move(builder).build());
    const QueryParser parser = QueryParser::for_index(index, {code});
    // The field names a tokenizer the index does not know yet. Building the schema, index and
    // parser all succeed; the error appears with the first query that needs the tokenizer.
    EXPECT_EQ(parser.parse_query("A-1").error().kind(), QueryParserError::Kind::MissingTokenizer);

    // Registered with the index after the parser was built: the parser sees it.
    index.tokenizers().register_analyzer("verbatim",
                                         TextAnalyzer(std::make_unique<RawTokenizer>()));
    // The same parser and the same text as before, so the registration is the only thing that can
    // have changed the outcome.
    const auto query = parser.parse_query("A-1");
    ASSERT_TRUE(query.has_value()) << query.error().display();
    // The raw tokenizer keeps the whole input as one token, which gives a single term A-1. The
    // default one would have lower-cased it and split it at the dash into a phrase.
    EXPECT_EQ((*query)->debug(), text_query(code, "A-1"));
}

}  // namespace
}  // namespace quarrix
