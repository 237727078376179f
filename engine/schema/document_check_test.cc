/*
 * Runs the document check over one schema that has a field of each kind, so a value of the right
 * or wrong kind can be aimed at any of them. make_fixture builds that schema and pairs it with
 * field ids written out by hand, and the tests add values to a Document through those ids.
 * Refusals are compared by error kind and, except for overlong texts, by their whole message, so a
 * change of wording breaks these tests. Text length is tested apart from documents, through the
 * function that takes a bare length.
 */
#include "engine/schema/document_check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

// The ids are positions in the schema, so they hold only while make_fixture adds its fields in
// this same order. A field inserted in the middle there shifts every id after it.
struct Fixture {
    Schema schema;
    Field text{0}, count{1}, delta{2}, ratio{3}, when{4}, tag{5}, raw{6}, attrs{7};
};

Fixture make_fixture() {
    SchemaBuilder builder;
    builder.add_text_field("text", TextOptions{TextFieldIndexing{}, true});
    // Not indexed: a value of the wrong kind would still break the column or the stored form.
    builder.add_field(
        FieldEntry::new_u64("count", NumericOptions{.fast = Cardinality::SingleValue}));
    builder.add_field(FieldEntry::new_i64("delta", NumericOptions{.indexed = true}));
    builder.add_field(FieldEntry::new_f64("ratio", NumericOptions{.indexed = true}));
    builder.add_field(FieldEntry::new_date("when", NumericOptions{.indexed = true}));
    builder.add_field(FieldEntry::new_facet("tag", FacetOptions{}));
    builder.add_field(FieldEntry::new_bytes("raw", BytesOptions{.indexed = true}));
    builder.add_field(
        FieldEntry::new_json("attrs", JsonObjectOptions{.indexing = TextFieldIndexing{}}));
    // Only the schema is given here; the ids keep the defaults written in Fixture.
    return Fixture{std::move(builder).build()};
}

TEST(DocumentCheck, EveryKindTakesItsOwnValuesAndTextTakesAny) {
    const Fixture f = make_fixture();
    Document doc;
    doc.add_field_value(f.text, Value::str("hello"));
    doc.add_field_value(f.text, Value::u64(3));  // Ignored when indexed, but accepted.
    doc.add_field_value(f.text, Value::pre_tok_str(PreTokenizedString{"a", {}}));
    doc.add_field_value(f.count, Value::u64(1));
    doc.add_field_value(f.delta, Value::i64(-1));
    doc.add_field_value(f.ratio, Value::f64(0.5));
    doc.add_field_value(f.when, Value::date(DateTime{}));
    doc.add_field_value(f.tag, Value::facet(*Facet::from_text("/a/b")));
    doc.add_field_value(f.raw, Value::bytes(std::vector<uint8_t>{1, 2}));
    doc.add_field_value(f.attrs, Value::json_object({{"k", 1}}));
    EXPECT_TRUE(check_document(f.schema, doc).has_value());
    // A document without values has nothing that could fail to fit, so it passes.
    EXPECT_TRUE(check_document(f.schema, Document()).has_value());
}

TEST(DocumentCheck, AValueOfAnotherKindNamesTheTypeAndTheField) {
    const Fixture f = make_fixture();
    struct Case {
        Field field;
        Value value;
        std::string text;
    };
    // Numbers are not converted between kinds: 7 would fit a u64, yet as an i64 it is refused for
    // "count". Text is not parsed either, so a well-formed date string is still no Date.
    const Case cases[] = {
        {f.count, Value::str("7"), "Expected a U64 for field \"count\""},
        {f.count, Value::i64(7), "Expected a U64 for field \"count\""},
        {f.delta, Value::u64(7), "Expected a I64 for field \"delta\""},
        {f.ratio, Value::u64(1), "Expected a F64 for field \"ratio\""},
        {f.when, Value::str("2022-01-01T00:00:00Z"), "Expected a Date for field \"when\""},
        {f.tag, Value::str("/a"), "Expected a Facet for field \"tag\""},
        {f.raw, Value::str("x"), "Expected a Bytes for field \"raw\""},
        {f.attrs, Value::str("{}"), "Expected a Json for field \"attrs\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A valid value before the faulty one does not hide it.
        Document doc;
        doc.add_field_value(f.text, Value::str("fine"));
        doc.add_field_value(c.field, c.value);
        const auto checked = check_document(f.schema, doc);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().kind(), QuarrixError::Kind::SchemaError);
        EXPECT_EQ(checked.error().text(), c.text);
    }
}

TEST(DocumentCheck, AFieldOutsideTheSchemaIsRefused) {
    const Fixture f = make_fixture();
    Document doc;
    // The schema's ids run from 0 to 7, which makes 8 the first one past its end.
    doc.add_field_value(Field(8), Value::u64(1));
    const auto checked = check_document(f.schema, doc);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind(), QuarrixError::Kind::SchemaError);
    EXPECT_EQ(checked.error().text(), "Field(8) does not belong to the schema");
}

// The analyzers' offsets are 32-bit signed: at 2 GiB a text would be skipped or cut.
TEST(DocumentCheck, TextsOf2GiBOrMoreAreRefused) {
    const Fixture f = make_fixture();
    // The limit itself, 2^31 - 1, still fits and one more does not. The last two lengths catch a
    // narrowing to 32 bits: 2^32 would become 0 and 2^32 + 5 would become 5, both of which would
    // pass.
    const std::pair<size_t, bool> cases[] = {{0, true},
                                             {MAX_TEXT_VALUE_LEN, true},
                                             {MAX_TEXT_VALUE_LEN + 1, false},
                                             {size_t{1} << 32, false},
                                             {(size_t{1} << 32) + 5, false}};
    for (const auto& [len, fits] : cases) {
        SCOPED_TRACE(len);
        // The length is passed as a plain number, so no text of 2 GiB has to be allocated.
        const auto checked = check_text_len(f.schema, f.text, len);
        ASSERT_EQ(checked.has_value(), fits);
        if (!fits) {
            EXPECT_EQ(checked.error().kind(), QuarrixError::Kind::InvalidArgument);
            // Only the quoted field name is looked for; the rest of the message may change without
            // breaking the test.
            EXPECT_NE(checked.error().text().find("\"text\""), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace quarrix
