/*
 * Writes small JSON documents into a segment and checks the terms and token positions read back
 * from it. JsonFixture holds the schema and folder and turns each object into one document; key()
 * and text() spell out the expected bytes by hand, so the byte layout is checked independently of
 * the term writer. The first test compares the field's whole term list, the second looks up single
 * terms and reads their positions.
 */
#include "engine/indexer/json_indexing.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/segment_testing.h"

namespace quarrix {
namespace {

using namespace segment_testing;
using ByteVec = std::vector<uint8_t>;

// The value bytes of a JSON term: the keys of the path, the leaf's type code and value.
ByteVec key(std::initializer_list<std::string_view> path, uint8_t type, const ByteVec& value) {
    ByteVec bytes;
    for (const std::string_view segment : path) {
        // An empty buffer marks the first key, so a path must not begin with an empty key. {"a",
        // "b"} gives a 0x01 b, and the end of path follows after the loop.
        if (!bytes.empty()) {
            bytes.push_back(JSON_PATH_SEGMENT_SEP);
        }
        bytes.insert(bytes.end(), segment.begin(), segment.end());
    }
    bytes.push_back(JSON_END_OF_PATH);
    bytes.push_back(type);
    bytes.insert(bytes.end(), value.begin(), value.end());
    return bytes;
}

// The bytes of one token as it stands in the dictionary, so the caller passes it as the analyzer
// leaves it.
ByteVec text(std::string_view s) {
    return ByteVec(s.begin(), s.end());
}

// Keep the fixture alive while a reader from index() is in use, since it owns the folder the
// segment was written to.
struct JsonFixture {
    TestTempFolder folder;
    Schema schema;
    // The first and only field added to the schema, hence id 0.
    Field attrs{0};

    JsonFixture() {
        SchemaBuilder builder;
        // Positions must be recorded here, or the position test would have nothing to read.
        builder.add_field(FieldEntry::new_json(
            "attrs",
            JsonObjectOptions{.indexing = TextFieldIndexing{IndexRecordOption::Position}}));
        schema = std::move(builder).build();
    }

    // One segment of one document per object.
    SegmentReader index(const std::vector<nlohmann::json>& objects) {
        const Index index = make_index(folder.path(), schema);
        std::vector<Document> docs;
        // Documents keep the order of `objects`; the position test counts on the first being
        // document 0 and the second document 1.
        for (const nlohmann::json& object : objects) {
            Document doc;
            doc.add_field_value(attrs, Value::json_object(object.get<JsonObject>()));
            docs.push_back(std::move(doc));
        }
        return open_reader(write_segment(index, docs).segment);
    }
};

TEST(JsonIndexing, LeavesBecomeTermsUnderTheirPath) {
    // The integer 1 as eight big-endian bytes, also the value of a true leaf.
    const ByteVec one = {0, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        std::string json;
        std::vector<ByteVec> terms;  // In dictionary order.
    };
    // Within one path the type code decides the order: `s` sorts before `u`, so [1, "x"] lists the
    // text first although the number is indexed first. Signed values have the sign bit flipped,
    // which turns -1 into 0x7F FF…; for the date, 0x61CF9980 is 1640995200 seconds since 1970,
    // below a flipped sign bit.
    const Case cases[] = {
        {R"({"a": {"b": "hello world"}})",
         {key({"a", "b"}, 's', text("hello")), key({"a", "b"}, 's', text("world"))}},
        {R"({"a": 1})", {key({"a"}, 'u', one)}},
        {R"({"a": -1})", {key({"a"}, 'i', {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}},
        {R"({"a": 1.5})", {key({"a"}, 'f', {0xBF, 0xF8, 0, 0, 0, 0, 0, 0})}},
        {R"({"a": true, "b": false})", {key({"a"}, 'u', one), key({"b"}, 'u', ByteVec(8, 0))}},
        {R"({"a": null})", {}},
        {R"({"a": [1, "x"]})", {key({"a"}, 's', text("x")), key({"a"}, 'u', one)}},
        {R"({"d": "2022-01-01T00:00:00Z"})",
         {key({"d"}, 'd', {0x80, 0, 0, 0, 0x61, 0xCF, 0x99, 0x80})}},
        // After the nested object the next key starts again from the outer path.
        {R"({"a": {"b": 1}, "c": 1})", {key({"a", "b"}, 'u', one), key({"c"}, 'u', one)}},
        // A value under a path, then an object below it: the path's end must become a
        // separator again.
        {R"({"a": [1, {"b": "x"}]})", {key({"a"}, 'u', one), key({"a", "b"}, 's', text("x"))}},
        {R"({"a": [{"b": "x"}, {"c": "y"}]})",
         {key({"a", "b"}, 's', text("x")), key({"a", "c"}, 's', text("y"))}},
        {R"({})", {}},
        {R"({"a": {}, "b": []})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A new fixture per case gives a new folder and index, so the list holds the terms of this
        // case alone.
        JsonFixture f;
        const SegmentReader reader = f.index({nlohmann::json::parse(c.json)});
        const std::vector<ByteVec> terms = field_terms(reader, f.attrs);
        EXPECT_EQ(terms, c.terms);
    }
}

TEST(JsonIndexing, TextLeavesOfOnePathShareTheirPositionsWithinADocument) {
    JsonFixture f;
    const SegmentReader reader = f.index({
        nlohmann::json::parse(R"({"a": ["x y", "z"], "b": "z"})"),
        nlohmann::json::parse(R"({"a": "z"})"),
    });
    const auto inverted = reader.inverted_index(f.attrs);
    ASSERT_TRUE(inverted.has_value());
    // Returns an empty list when the term's postings do not land on `doc`, so a missing document
    // shows up as a mismatch with the expected positions.
    auto positions_of = [&](const ByteVec& value, DocId doc) {
        // Puts the field id and `j` in front of the bytes that key() built.
        const Term term = Term::create_bytes_term(Type::Json, f.attrs, value);
        auto postings = (*inverted)->read_postings(term, IndexRecordOption::Position);
        EXPECT_TRUE(postings.has_value() && postings->has_value());
        std::vector<uint32_t> positions;
        if ((*postings)->seek(doc) == doc) {
            (*postings)->positions(positions);
        }
        return positions;
    };
    EXPECT_EQ(positions_of(key({"a"}, 's', text("x")), 0), (std::vector<uint32_t>{0}));
    EXPECT_EQ(positions_of(key({"a"}, 's', text("y")), 0), (std::vector<uint32_t>{1}));
    // After "y" at 1 the next leaf of the path starts at 2 + the gap of 1.
    EXPECT_EQ(positions_of(key({"a"}, 's', text("z")), 0), (std::vector<uint32_t>{3}));
    // Another path, and the next document, count from 0.
    EXPECT_EQ(positions_of(key({"b"}, 's', text("z")), 0), (std::vector<uint32_t>{0}));
    EXPECT_EQ(positions_of(key({"a"}, 's', text("z")), 1), (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace quarrix
