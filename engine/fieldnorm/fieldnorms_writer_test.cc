/*
 * Drives the writer from schema to serialized file and reads the result back as plain ids, so most
 * expectations are whole columns. The tests cover which field kinds get a column, how gaps are
 * padded, the increasing-order rule, reordering, memory accounting and write failures. Most of
 * them share a schema whose middle field keeps no norms, which leaves a hole in the field ids that
 * have columns.
 */
#include "engine/fieldnorm/fieldnorms_writer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/fieldnorm/fieldnorm_testing.h"

namespace quarrix {
namespace {

using fieldnorm_fixtures::column;
using fieldnorm_fixtures::open_body;
using fieldnorm_fixtures::serialized;
using fieldnorm_fixtures::try_serialize;
using fieldnorm_fixtures::WITH_NORMS;

// Differs from the fixture with norms in the norm flag alone.
const TextFieldIndexing WITHOUT_NORMS{IndexRecordOption::Position, false, "default"};

// Two text fields with norms around one without.
struct TextSchema {
    Schema schema;
    Field title;
    Field path;
    Field body;
};

TextSchema text_schema() {
    SchemaBuilder builder;
    const Field title = builder.add_text_field("title", TextOptions{.indexing = WITH_NORMS});
    const Field path = builder.add_text_field("path", TextOptions{.indexing = WITHOUT_NORMS});
    const Field body = builder.add_text_field("body", TextOptions{.indexing = WITH_NORMS});
    return TextSchema{std::move(builder).build(), title, path, body};
}

TEST(FieldNormsWriterTest, KeepsNormsForIndexedFieldsThatAskForThem) {
    SchemaBuilder builder;
    struct Case {
        FieldEntry entry;
        bool keeps_norms;
    };
    // Fields are added in this order, so a case's position is also its field id; the loop over the
    // columns relies on that.
    const std::vector<Case> cases = {
        {FieldEntry::new_text("text", TextOptions{.indexing = WITH_NORMS}), true},
        {FieldEntry::new_text("text_no_norms", TextOptions{.indexing = WITHOUT_NORMS}), false},
        {FieldEntry::new_text("text_stored", TextOptions{.stored = true}), false},
        {FieldEntry::new_u64("u64", NumericOptions{.indexed = true, .fieldnorms = true}), true},
        {FieldEntry::new_u64("u64_unindexed", NumericOptions{.fieldnorms = true}), false},
        {FieldEntry::new_i64("i64_no_norms", NumericOptions{.indexed = true}), false},
        {FieldEntry::new_f64("f64", NumericOptions{.indexed = true, .fieldnorms = true}), true},
        {FieldEntry::new_date("date", NumericOptions{.indexed = true, .fieldnorms = true}), true},
        {FieldEntry::new_bytes("bytes", BytesOptions{.indexed = true, .fieldnorms = true}), true},
        {FieldEntry::new_bytes("bytes_unindexed", BytesOptions{.fieldnorms = true}), false},
        {FieldEntry::new_facet("facet", FacetOptions{}), false},
        {FieldEntry::new_json("json", JsonObjectOptions{.indexing = WITH_NORMS}), false},
    };
    std::vector<Field> expected;
    for (const Case& c : cases) {
        const Field field = builder.add_field(c.entry);
        if (c.keeps_norms) {
            expected.push_back(field);
        }
    }
    const Schema schema = std::move(builder).build();
    EXPECT_EQ(FieldNormsWriter::fields_with_fieldnorm(schema), expected);

    // Only those fields get a column, even with nothing recorded.
    FieldNormsWriter writer = FieldNormsWriter::for_schema(schema);
    writer.fill_up_to_max_doc(2);
    const FieldNormReaders readers = open_body(serialized(writer));
    for (uint32_t id = 0; id < cases.size(); ++id) {
        SCOPED_TRACE(cases[id].entry.name());
        const auto ids = column(readers, Field(id));
        EXPECT_EQ(ids.has_value(), cases[id].keeps_norms);
        if (ids) {
            // Neither document was recorded, so both zeros come from the fill.
            EXPECT_EQ(*ids, (std::vector<uint8_t>{0, 0}));
        }
    }
}

TEST(FieldNormsWriterTest, DocumentsWithoutAValueGetIdZeroBetweenAndAfterRecordedOnes) {
    const TextSchema s = text_schema();
    FieldNormsWriter writer = FieldNormsWriter::for_schema(s.schema);
    writer.record(0, s.title, 3);
    writer.record(2, s.title, 41);
    writer.record(3, s.title, 100);
    writer.record(4, s.body, 1000);
    // Ignored: the field keeps no norms, or is not in the schema.
    writer.record(0, s.path, 7);
    writer.record(0, Field(17), 7);
    writer.fill_up_to_max_doc(6);

    const FieldNormReaders readers = open_body(serialized(writer));
    // Small lengths such as 3 are their own id, while 41 maps to 40 and 100 to 57. Document 1 was
    // padded when 2 was recorded, documents 4 and 5 by the final fill.
    EXPECT_EQ(column(readers, s.title), (std::vector<uint8_t>{3, 0, 40, 57, 0, 0}));
    // The first record here is for document 4, which pads 0 to 3 in one go.
    EXPECT_EQ(column(readers, s.body), (std::vector<uint8_t>{0, 0, 0, 0, 87, 0}));
    EXPECT_EQ(column(readers, s.path), std::nullopt);
    EXPECT_EQ(column(readers, Field(17)), std::nullopt);
}

TEST(FieldNormsWriterTest, RecordingADocumentAgainOrBackwardsStops) {
    // One step backwards and two repeats. At document 0 the column already has size 1 after the
    // first record, so the check compares 1 with 0 and stops.
    const struct {
        DocId first;
        DocId second;
    } cases[] = {{5, 3}, {5, 5}, {0, 0}};
    const TextSchema s = text_schema();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        FieldNormsWriter writer = FieldNormsWriter::for_schema(s.schema);
        writer.record(c.first, s.title, 1);
        // Another field has its own order.
        writer.record(c.second, s.body, 1);
        // Only the second title record sits inside the try: a panic from the calls before it would
        // escape and fail the test instead of passing for the expected one.
        try {
            writer.record(c.second, s.title, 1);
            ADD_FAILURE() << "recorded twice";
        } catch (const Panic& panic) {
            EXPECT_EQ(panic.message(), "Cannot register a given fieldnorm twice");
        }
    }
}

TEST(FieldNormsWriterTest, MappingPicksEachNewDocumentsOldByte) {
    const TextSchema s = text_schema();
    FieldNormsWriter writer = FieldNormsWriter::for_schema(s.schema);
    for (DocId doc = 0; doc < 3; ++doc) {
        // Lengths this small are their own ids, so each byte read back tells which old document it
        // came from.
        writer.record(doc, s.title, 10 + doc);
        writer.record(doc, s.body, 20 + doc);
    }
    writer.fill_up_to_max_doc(3);
    // Entry 0 is 2, so the new first document takes old document 2's byte: 12 in the title, 22 in
    // the body.
    const std::vector<DocId> new_to_old = {2, 0, 1};

    const FieldNormReaders readers = open_body(serialized(writer, new_to_old));
    EXPECT_EQ(column(readers, s.title), (std::vector<uint8_t>{12, 10, 11}));
    EXPECT_EQ(column(readers, s.body), (std::vector<uint8_t>{22, 20, 21}));

    // Documents 0 to 2 were recorded, so 3 equals the column's length and is the first entry
    // refused.
    const std::vector<DocId> beyond = {0, 3};
    EXPECT_THROW(serialized(writer, beyond), Panic);
}

TEST(FieldNormsWriterTest, MemoryIsTheReservedBytesOfFieldsWithNorms) {
    const TextSchema s = text_schema();
    FieldNormsWriter writer = FieldNormsWriter::for_schema(s.schema);
    // Two columns with 1000 bytes reserved each; the field without norms adds nothing.
    EXPECT_EQ(writer.mem_usage(), 2000u);
    // Recording document 999 makes exactly 1000 ids, which fills the reservation without growing
    // it.
    writer.record(999, s.title, 1);
    EXPECT_EQ(writer.mem_usage(), 2000u);
    writer.fill_up_to_max_doc(5000);
    // A lower bound, because a growing vector may reserve more than the 5000 bytes each column
    // needs.
    EXPECT_GE(writer.mem_usage(), 10000u);
}

TEST(FieldNormsWriterTest, SerializeReturnsTheFirstWriteError) {
    const TextSchema s = text_schema();
    FieldNormsWriter writer = FieldNormsWriter::for_schema(s.schema);
    // Ten ids in each of two columns. A budget of 15 takes the first column but not the second; 20
    // takes both and leaves nothing for the table.
    writer.fill_up_to_max_doc(10);
    // In the second column, then in the composite table.
    for (const size_t budget : {15u, 20u}) {
        SCOPED_TRACE(budget);
        const auto written = try_serialize(writer, std::nullopt, budget);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().message(), "disk full");
    }
}

}  // namespace
}  // namespace quarrix
