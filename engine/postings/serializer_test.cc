/*
 * Pins what the inverted index writer produces for an index of one term. The first test compares
 * the postings and positions files byte by byte for each record option, and the last writes into a
 * real directory and reads the term back through the dictionary, the block postings and the
 * position reader. Both go through write_one_term, which runs a field's whole call order from
 * new_field() to close(). The test between them checks that calls out of order or with mismatched
 * counts throw Panic.
 */
#include "engine/postings/serializer.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/core/index.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/postings/postings_testing.h"

namespace quarrix {
namespace {

using postings_testing::InvertedIndexFiles;

// "body" is the only field and so has id 0, the Field(0) used by the tests.
Schema schema_with(IndexRecordOption record) {
    SchemaBuilder builder;
    builder.add_text_field("body", TextOptions{TextFieldIndexing{record, true, "default"}, false});
    return std::move(builder).build();
}

// One term, "a", in document 7 with frequency 1.
void write_one_term(InvertedIndexSerializer& serializer,
                    uint32_t term_freq,
                    std::vector<uint32_t> deltas) {
    // Without a norm reader the block maxima would all be (0, 0), but none is written here: one
    // document fills no block and has no skip entry.
    FieldSerializer field = serializer.new_field(Field(0), 1, std::nullopt).value();
    EXPECT_EQ(field.new_term(as_bytes("a"), 1).value(), 0u);
    field.write_doc(7, term_freq, deltas);
    // close() would do this too. Closing the term first means that close() is also run with no
    // term open.
    ASSERT_TRUE(field.close_term().has_value());
    ASSERT_TRUE(std::move(field).close().has_value());
}

TEST(InvertedIndexSerializer, WritesTheExactPostingsAndPositionsFiles) {
    // The composite table of one section (field 0, index 0) starting at 0: count 1, offset 0,
    // field 0 as u32, index 0, then the table's length, 7.
    const std::vector<uint8_t> one_section_table{0x81, 0x80, 0, 0, 0, 0, 0x80, 7, 0, 0, 0};
    struct Case {
        IndexRecordOption record;
        std::vector<uint32_t> deltas;
        std::vector<uint8_t> postings;
        std::vector<uint8_t> positions;
    };
    // In the variable-length numbers the high bit marks the last byte: 0x87 is document 7, 0x81
    // frequency 1, 0x83 delta 3. The token count ahead of them has a fixed width of 8 bytes.
    const Case cases[] = {
        // Token count 1, then document 7 and, for freq, frequency 1; the positions section is
        // there but empty.
        {IndexRecordOption::Freq, {}, {1, 0, 0, 0, 0, 0, 0, 0, 0x87, 0x81}, {}},
        {IndexRecordOption::Basic, {}, {1, 0, 0, 0, 0, 0, 0, 0, 0x87}, {}},
        // No full block of positions, then the one delta 3.
        {IndexRecordOption::Position, {3}, {1, 0, 0, 0, 0, 0, 0, 0, 0x87, 0x81}, {0x80, 0x83}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(index_record_option_name(c.record));
        InvertedIndexFiles files;
        InvertedIndexSerializer serializer = files.serializer(schema_with(c.record));
        write_one_term(serializer, 1, c.deltas);
        ASSERT_TRUE(std::move(serializer).close().has_value());

        std::vector<uint8_t> postings = c.postings;
        // The table follows the section directly, so the file of an empty positions section is the
        // table alone.
        postings.insert(postings.end(), one_section_table.begin(), one_section_table.end());
        EXPECT_EQ(files.postings.bytes, postings);
        std::vector<uint8_t> positions = c.positions;
        positions.insert(positions.end(), one_section_table.begin(), one_section_table.end());
        EXPECT_EQ(files.positions.bytes, positions);
        EXPECT_TRUE(files.terms.terminated && files.postings.terminated &&
                    files.positions.terminated);

        const TermInfo info = *files.term_info(Field(0), as_bytes("a"));
        EXPECT_EQ(info.doc_freq, 1u);
        // The range leaves out the 8 bytes of the token count: the Freq section is 10 bytes long
        // and its term's range is 0 to 2.
        EXPECT_EQ(info.postings_range, (ByteRange{0, c.postings.size() - 8}));
        EXPECT_EQ(info.positions_range, (ByteRange{0, c.positions.size()}));
    }
}

TEST(InvertedIndexSerializer, BrokenCallsStopTheThread) {
    InvertedIndexFiles files;
    InvertedIndexSerializer serializer = files.serializer(schema_with(IndexRecordOption::Position));
    FieldSerializer field = serializer.new_field(Field(0), 1, std::nullopt).value();
    ASSERT_TRUE(field.new_term(as_bytes("a"), 1).has_value());
    // Frequency 2 with a single delta. Only a field with positions makes this comparison, hence
    // the Position schema.
    EXPECT_THROW(field.write_doc(1, 2, std::vector<uint32_t>{0}), Panic);
    // The failed write did not close "a", so opening "b" meets a term that is still open.
    EXPECT_THROW((void)field.new_term(as_bytes("b"), 1), Panic);
}

TEST(InvertedIndexSerializer, WritesTheSegmentFiles) {
    TestTempFolder folder;
    const Index index =
        Index::create_in_dir(folder.path(), schema_with(IndexRecordOption::Position)).value();
    const Segment segment = index.new_segment();
    InvertedIndexSerializer serializer = InvertedIndexSerializer::open(segment).value();
    // Deltas, not positions: 1 and 4 add up to the positions 1 and 5 expected at the end.
    write_one_term(serializer, 2, {1, 4});
    ASSERT_TRUE(std::move(serializer).close().has_value());

    // Opens the file of the given kind and returns its section for field 0, the only one written.
    const auto section = [&](SegmentFileKind kind) {
        const FileSlice file = segment.open_read(kind).value();
        return CompositeFile::open(file).value().open_read(0).value();
    };
    const TermInfo info =
        *TermDictionary::open(section(SegmentFileKind::Terms)).value().find(as_bytes("a"));
    const FileSlice postings = section(SegmentFileKind::Postings);
    // Both ends move by 8 because the postings range starts counting behind the token count. The
    // positions section has no such head, so its range is used unchanged below.
    auto block = BlockSegmentPostings::open(
        info.doc_freq, postings.slice(8 + info.postings_range.start, 8 + info.postings_range.end),
        IndexRecordOption::Position, IndexRecordOption::Position);
    const OwnedBytes positions =
        section(SegmentFileKind::Positions)
            .read_bytes_slice(info.positions_range.start, info.positions_range.end)
            .value();
    SegmentPostings read(std::move(block).value(), PositionReader::open(positions).value());
    EXPECT_EQ(read.doc(), 7u);
    std::vector<uint32_t> got;
    read.positions(got);
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 5}));
}

}  // namespace
}  // namespace quarrix
