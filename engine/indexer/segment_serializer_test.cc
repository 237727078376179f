/*
 * Runs the serializer on real files in a temporary folder, going through for_segment and close()
 * as a segment's writer would. The tests cover which store file is created, who closes the field
 * norms once they are taken out, and how an existing file stops the opening.
 */
#include "engine/indexer/segment_serializer.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/segment_testing.h"

namespace quarrix {
namespace {

using namespace segment_testing;

// The schema's single field serves as Field(0) and, by its name, as the sort field.
Schema one_text_field() {
    SchemaBuilder builder;
    builder.add_text_field("text", TextOptions{TextFieldIndexing{}, true});
    return std::move(builder).build();
}

TEST(SegmentSerializer, OnlyNewSegmentsOfASortedIndexWriteATemporaryStore) {
    struct Case {
        bool sorted;
        bool in_merge;
        SegmentFileKind store;
    };
    // The first row meets both conditions for a temporary store; the second fails on the merge,
    // the third on the sorting.
    const Case cases[] = {
        {true, false, SegmentFileKind::TempStore},
        {true, true, SegmentFileKind::Store},
        {false, false, SegmentFileKind::Store},
    };
    for (const Case& c : cases) {
        // Names the row in failure messages. A failed ASSERT leaves the whole test, so later rows
        // do not run.
        SCOPED_TRACE(testing::Message() << "sorted " << c.sorted << " merge " << c.in_merge);
        TestTempFolder folder;
        IndexSettings settings;
        if (c.sorted) {
            settings.sort_by_field = IndexSortByField{"text", Order::Asc};
        }
        const Index index = make_index(folder.path(), one_text_field(), settings);
        const Segment segment = index.new_segment();
        auto serializer = SegmentSerializer::for_segment(segment, c.in_merge);
        ASSERT_TRUE(serializer.has_value()) << serializer.error().display();
        ASSERT_TRUE(serializer->store_writer().store(Document()).has_value());
        ASSERT_TRUE(std::move(*serializer).close().has_value());

        const SegmentFileKind other =
            c.store == SegmentFileKind::Store ? SegmentFileKind::TempStore : SegmentFileKind::Store;
        EXPECT_TRUE(segment.open_read(c.store).has_value());
        // Asks the file system directly, since a failed open_read would not tell an absent file
        // from an unreadable one.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / segment.meta().relative_path(other)));
        // The test hands no data to these five, so they show that close() alone leaves files that
        // can be opened.
        for (const SegmentFileKind kind :
             {SegmentFileKind::FastFields, SegmentFileKind::FieldNorms, SegmentFileKind::Terms,
              SegmentFileKind::Postings, SegmentFileKind::Positions}) {
            EXPECT_TRUE(segment.open_read(kind).has_value());
        }
    }
}

TEST(SegmentSerializer, AFieldNormsSerializerTakenOutIsClosedByItsTaker) {
    TestTempFolder folder;
    const Index index = make_index(folder.path(), one_text_field());
    const Segment segment = index.new_segment();
    auto serializer = SegmentSerializer::for_segment(segment, false);
    ASSERT_TRUE(serializer.has_value());
    std::optional<FieldNormsSerializer> fieldnorms = serializer->extract_fieldnorms_serializer();
    ASSERT_TRUE(fieldnorms.has_value());
    EXPECT_FALSE(serializer->extract_fieldnorms_serializer().has_value());
    // One id for one document: document 0 gets 3, the value read back at the end.
    const uint8_t ids[] = {3};
    ASSERT_TRUE(fieldnorms->serialize_field(Field(0), ids).has_value());
    // Done before the serializer's own close(), which skips these norms but still syncs their
    // file.
    ASSERT_TRUE(std::move(*fieldnorms).close().has_value());
    ASSERT_TRUE(serializer->store_writer().store(Document()).has_value());
    const auto closed = std::move(*serializer).close();
    ASSERT_TRUE(closed.has_value()) << closed.error().display();

    const auto readers =
        FieldNormReaders::open(segment.open_read(SegmentFileKind::FieldNorms).value());
    ASSERT_TRUE(readers.has_value());
    EXPECT_EQ((*readers->get_field(Field(0)))->fieldnorm_id(0), 3);
}

TEST(SegmentSerializer, AFileThatAlreadyExistsFailsTheOpening) {
    TestTempFolder folder;
    const Index index = make_index(folder.path(), one_text_field());
    const Segment segment = index.new_segment();
    // The term file comes fourth in the opening order, so the store, fast fields and field norms
    // are opened before for_segment fails.
    auto existing = segment.open_write(SegmentFileKind::Terms);
    ASSERT_TRUE(existing.has_value());
    // Finishes the file, so the opening is refused even though nothing is still writing to it.
    ASSERT_TRUE(existing->terminate_ref().has_value());
    const auto serializer = SegmentSerializer::for_segment(segment, false);
    ASSERT_FALSE(serializer.has_value());
    EXPECT_EQ(serializer.error().kind(), QuarrixError::Kind::OpenWriteError);
}

}  // namespace
}  // namespace quarrix
