/*
 * Pins down the stored form of field values and documents byte by byte, then checks that reading
 * gives back what was written and that damaged input yields an error with a known kind and
 * message. Most tests write through the serialized helper and read from a Bytes view, which the
 * reader moves forward as it consumes input. An empty view afterwards therefore proves that a
 * value took exactly its own bytes. The remaining tests cover lookup by field and the debug text
 * of values. The expected bytes describe data already on disk, so changing one means changing the
 * format.
 */
#include "engine/schema/document.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

using ByteVec = std::vector<uint8_t>;

// A failed write is reported but does not end the calling test, which goes on with whatever bytes
// had been written.
template <class T>
ByteVec serialized(const T& value) {
    VecWriter writer;
    const auto result = serialize(value, writer);
    EXPECT_TRUE(result.has_value()) << result.error().message();
    return writer.take();
}

DateTime date(std::string_view text) {
    return parse_rfc3339(text).value();
}

TEST(DocumentTest, FieldValuesHaveTheirBinaryForm) {
    // Each value starts with its field id in four little-endian bytes (0x0102 gives 2, 1, 0, 0)
    // and a code byte. Strings, facets and bytes then carry a length whose last byte has the high
    // bit set: "hé" takes 3 bytes in UTF-8, hence 0x83. Dates are signed seconds since 1970, so
    // one second earlier is -1, eight bytes of 0xFF. The f64 1.0 has the bits 0x3FF0000000000000
    // and is stored with its sign bit flipped, ending in 0xF0, 0xBF. JSON has its keys sorted, "a"
    // before "b".
    const std::pair<FieldValue, ByteVec> cases[] = {
        {{Field(2), Value::u64(1)}, {2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {{Field(2), Value::i64(-1)},
         {2, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{Field(0x0102), Value::str("hé")}, {2, 1, 0, 0, 0, 0x83, 'h', 0xC3, 0xA9}},
        {{Field(1), Value::facet(*Facet::from_text("/a/b"))}, {1, 0, 0, 0, 3, 0x83, 'a', 0, 'b'}},
        {{Field(1), Value::bytes(ByteVec{9, 8})}, {1, 0, 0, 0, 4, 0x82, 9, 8}},
        {{Field(1), Value::date(date("1969-12-31T23:59:59Z"))},
         {1, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{Field(1), Value::f64(1.0)}, {1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
        {{Field(1), Value::json_object({{"b", 1}, {"a", "x"}})},
         {1,   0,   0,   0,   8,   '{', '"', 'a', '"', ':',
          '"', 'x', '"', ',', '"', 'b', '"', ':', '1', '}'}},
    };
    for (const auto& [field_value, bytes] : cases) {
        SCOPED_TRACE(field_value.value.debug());
        EXPECT_EQ(serialized(field_value), bytes);
        Bytes view(bytes);
        const auto read = deserialize<FieldValue>(view);
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(*read, field_value);
        // Values in a document follow one another with nothing between them, so a byte left over
        // or taken in excess would spoil the next one.
        EXPECT_TRUE(view.empty());
    }
}

TEST(DocumentTest, PreTokenizedValuesAreStoredAsTheirJson) {
    const PreTokenizedString tokenized{"Hi", {Token{0, 2, 0, "hi", 1}}};
    const ByteVec bytes = serialized(FieldValue{Field(0), Value::pre_tok_str(tokenized)});
    const std::string json = tokenized.to_json().value();
    // Code 7 is followed by a second code byte, here 0, and only then by the length. Writing the
    // length as 0x80 | size holds only below 128 bytes; a longer JSON text would need a second
    // length byte, so keep the sample short.
    ByteVec expected = {0, 0, 0, 0, 7, 0, static_cast<uint8_t>(0x80 | json.size())};
    expected.insert(expected.end(), json.begin(), json.end());
    EXPECT_EQ(bytes, expected);

    Bytes view(bytes);
    EXPECT_EQ(deserialize<FieldValue>(view)->value, Value::pre_tok_str(tokenized));

    VecWriter writer;
    // The byte 0xFF cannot occur in UTF-8, so the text cannot be written as JSON and the write
    // must return an error instead of throwing.
    const auto failed = serialize(FieldValue{Field(0), Value::pre_tok_str({"\xFF", {}})}, writer);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "Failed to dump Value::PreTokStr(_) to json.");
}

TEST(DocumentTest, DocumentsReadBackWithEveryValueInOrder) {
    // The count comes first in the same variable-length form, so zero values are the single byte
    // 0x80.
    EXPECT_EQ(serialized(Document()), ByteVec{0x80});

    Document document;
    document.add_field_value(Field(0), Value::str("a"));
    document.add_field_value(Field(0), Value::str("b"));
    // The JSON object has no length in front: reading must stop at its closing brace, even
    // with braces and quotes inside its strings.
    document.add_field_value(
        Field(3),
        Value::json_object(
            nlohmann::json::parse(R"({"k":"}{\"]","n":[1,{"m":null}]})").get<JsonObject>()));
    // Shows where the JSON reader stopped: one byte too few or too many and this value's field id
    // would be misread.
    document.add_field_value(Field(1), Value::str("after json"));
    document.add_field_value(Field(2), Value::u64(7));
    document.add_field_value(Field(2), Value::i64(-7));
    document.add_field_value(Field(4), Value::f64(-0.5));
    document.add_field_value(Field(5), Value::date(date("2022-01-01T00:00:00Z")));
    // The root facet and the empty bytes, object and token list below have no content, which must
    // not be taken for a missing value or the end of input.
    document.add_field_value(Field(6), Value::facet(Facet::root()));
    document.add_field_value(Field(7), Value::bytes(ByteVec{}));
    document.add_field_value(Field(8), Value::json_object({}));
    document.add_field_value(Field(9), Value::pre_tok_str({"", {}}));

    const ByteVec bytes = serialized(document);
    Bytes view(bytes);
    const auto from_view = deserialize<Document>(view);
    ASSERT_TRUE(from_view.has_value()) << from_view.error().message();
    EXPECT_EQ(*from_view, document);
    EXPECT_TRUE(view.empty());

    // The same bytes are read again through a reader object instead of a view, and both ways must
    // give the same document.
    SliceReader stream{Bytes(bytes)};
    const auto from_stream = deserialize<Document>(stream);
    ASSERT_TRUE(from_stream.has_value()) << from_stream.error().message();
    EXPECT_EQ(*from_stream, document);
}

TEST(DocumentTest, StoredDatesLoseTheirFraction) {
    const ByteVec bytes =
        serialized(FieldValue{Field(0), Value::date(date("2022-01-01T00:00:00.75Z"))});
    // Dates are stored in whole seconds, so the .75 is gone after reading. A date with a fraction
    // therefore does not compare equal to its stored copy.
    Bytes view(bytes);
    EXPECT_EQ(deserialize<FieldValue>(view)->value, Value::date(date("2022-01-01T00:00:00Z")));
}

TEST(DocumentTest, BrokenFieldValuesAreRefused) {
    struct Case {
        std::string label;
        ByteVec bytes;
        IoErrorKind kind;
        std::string message;
    };
    const std::string eof = "failed to fill whole buffer";
    // Apart from the row cut inside the field id, each row begins with four zero bytes for
    // Field(0), then the code. Lengths that promise too much are cut-off input: 0x85 announces 5
    // bytes where one follows. The kind tells truncated data (UnexpectedEof) from malformed data
    // (InvalidData), also for JSON that ends too early. The two bytes {} are valid JSON but lack
    // the text and tokens of a pre-tokenized string.
    const Case cases[] = {
        {"unknown code",
         {0, 0, 0, 0, 9},
         IoErrorKind::InvalidData,
         "No field type is associated with code 9"},
        {"unknown extended code",
         {0, 0, 0, 0, 7, 1},
         IoErrorKind::InvalidData,
         "No extened field type is associated with code 1"},
        {"cut in the field id", {0, 0}, IoErrorKind::UnexpectedEof, eof},
        {"no code byte", {0, 0, 0, 0}, IoErrorKind::UnexpectedEof, eof},
        {"cut in a u64", {0, 0, 0, 0, 1, 1, 2, 3}, IoErrorKind::UnexpectedEof, eof},
        {"string past the end", {0, 0, 0, 0, 0, 0x85, 'a'}, IoErrorKind::UnexpectedEof, eof},
        {"bytes past the end", {0, 0, 0, 0, 4, 0x83, 1}, IoErrorKind::UnexpectedEof, eof},
        {"string not UTF-8",
         {0, 0, 0, 0, 0, 0x81, 0xFF},
         IoErrorKind::InvalidData,
         "stream did not contain valid UTF-8"},
        {"pre-tokenized JSON",
         {0, 0, 0, 0, 7, 0, 0x82, '{', '}'},
         IoErrorKind::InvalidData,
         "Failed to parse string data as Value::PreTokStr(_)."},
        {"JSON array",
         {0, 0, 0, 0, 8, '[', ']'},
         IoErrorKind::InvalidData,
         "invalid type: expected a JSON object"},
        {"JSON cut short",
         {0, 0, 0, 0, 8, '{', '"', 'a', '"', ':'},
         IoErrorKind::UnexpectedEof,
         "EOF while parsing a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes view(c.bytes);
        const auto read = deserialize<FieldValue>(view);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind(), c.kind);
        EXPECT_EQ(read.error().message(), c.message);
    }

    // Braces that balance but are not JSON reach the parser, whose error is kept.
    const ByteVec bad_json = {0, 0, 0, 0, 8, '{', 'x', '}'};
    Bytes view(bad_json);
    const auto read = deserialize<FieldValue>(view);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), IoErrorKind::InvalidData);
    // Only a fragment is compared, since the rest of the message is the JSON parser's own wording.
    EXPECT_NE(read.error().message().find("parse error"), std::string::npos);

    // A number beyond a double once escaped the reader as an exception.
    const std::string huge_text = R"({"n":1e999})";
    // Field id and code, after which the JSON text follows directly, without a length.
    ByteVec huge_number = {0, 0, 0, 0, 8};
    huge_number.insert(huge_number.end(), huge_text.begin(), huge_text.end());
    view = Bytes(huge_number);
    const auto overflow = deserialize<FieldValue>(view);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error().kind(), IoErrorKind::InvalidData);
    // A double ends near 1.8e308, so 1e999 is correct JSON syntax that still has no value to be
    // read into.
    EXPECT_NE(overflow.error().message().find("number overflow"), std::string::npos);
}

TEST(DocumentTest, BrokenDocumentsAreRefused) {
    // Without any input even the count is missing, so the error comes from reading the count and
    // not from a value.
    const ByteVec no_count = {};
    Bytes view(no_count);
    EXPECT_EQ(deserialize<Document>(view).error().message(),
              "Reach end of buffer while reading VInt");

    // Two values announced, one present.
    const ByteVec short_document = {0x82, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    // 0x82 announces two values. The first uses the remaining 13 bytes (4 for the field id, 1 for
    // the code, 8 for the u64), so the second fails on its field id.
    view = Bytes(short_document);
    EXPECT_EQ(deserialize<Document>(view).error().message(), "failed to fill whole buffer");
}

TEST(DocumentTest, ValuesAreFoundAndGroupedByField) {
    Document document;
    document.add_field_value(Field(2), Value::str("first"));
    document.add_field_value(Field(0), Value::str("second"));
    document.add_field_value(Field(2), Value::str("third"));

    // With several values for one field the earliest added is returned, and a field without values
    // gives a null pointer, which callers must test before use.
    ASSERT_NE(document.get_first(Field(2)), nullptr);
    EXPECT_EQ(*document.get_first(Field(2))->as_str(), "first");
    EXPECT_EQ(document.get_first(Field(1)), nullptr);
    EXPECT_EQ(document.get_all(Field(2)).size(), 2u);

    // Groups come in order of field id, although Field(2) was added first, while the values inside
    // a group keep the order in which they were added. A field without values, such as Field(1),
    // gets no group.
    const auto grouped = document.get_sorted_field_values();
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0].first, Field(0));
    ASSERT_EQ(grouped[0].second.size(), 1u);
    EXPECT_EQ(*grouped[0].second[0].get().as_str(), "second");
    EXPECT_EQ(grouped[1].first, Field(2));
    ASSERT_EQ(grouped[1].second.size(), 2u);
    EXPECT_EQ(*grouped[1].second[0].get().as_str(), "first");
    EXPECT_EQ(*grouped[1].second[1].get().as_str(), "third");
}

TEST(DocumentTest, ValuesHaveDebugForms) {
    // A whole f64 keeps its ".0", and quotes inside a string are escaped.
    const std::pair<Value, std::string> cases[] = {
        {Value::u64(5), "U64(5)"},
        {Value::i64(-5), "I64(-5)"},
        {Value::f64(1.0), "F64(1.0)"},
        {Value::str("a\"b"), "Str(\"a\\\"b\")"},
        {Value::bytes(ByteVec{1, 2}), "Bytes([1, 2])"},
        {Value::facet(*Facet::from_text("/a")), "Facet(Facet(\"/a\"))"},
        {Value::date(date("2022-01-01T00:00:00Z")), "Date(2022-01-01T00:00:00Z)"},
        {Value::json_object({{"a", 1}}), "JsonObject({\"a\":1})"},
        {Value::pre_tok_str({"a", {}}),
         "PreTokStr(PreTokenizedString { text: \"a\", tokens: [] })"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(value.debug(), text);
    }
}

}  // namespace
}  // namespace quarrix
