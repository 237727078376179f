// The writer's memory budget against what a segment really holds: segments are cut before
// their buffers outgrow the per-thread budget, whatever kind of terms fill them.
#include <string>

#include <gtest/gtest.h>

#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/index_writer.h"

namespace quarrix {
namespace {

constexpr Field PATH(0);
constexpr size_t BUDGET = 12'000'000;
constexpr size_t KEY_LEN = 1000;

// One untokenized path per document: every document brings one distinct long term, whose
// bytes sit in the term table and hardly any in the postings.
Schema path_schema() {
    SchemaBuilder builder;
    builder.add_text_field("path",
                           TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "raw"}});
    return std::move(builder).build();
}

Document path_doc(size_t n) {
    std::string path = "/Users/alex/" + std::to_string(n) + "/";
    path.resize(KEY_LEN, 'x');
    Document doc;
    doc.add_field_value(PATH, Value::str(std::move(path)));
    return doc;
}

TEST(MemoryBudget, SegmentsOfDistinctLongTermsAreCutBeforeTheirKeysOutgrowTheBudget) {
    const TestTempFolder folder;
    const Index index = Index::create_in_dir(folder.path(), path_schema()).value();
    IndexWriter writer = writer_with_num_threads(index, 1, BUDGET).value();
    // Twice what one segment's budget can hold in keys alone.
    const size_t docs = 2 * BUDGET / KEY_LEN;
    for (size_t n = 0; n < docs; ++n) {
        ASSERT_TRUE(writer.add_document(path_doc(n)).has_value());
    }
    ASSERT_TRUE(writer.commit().has_value());

    const std::vector<SegmentMeta> segments = index.searchable_segment_metas().value();
    EXPECT_GE(segments.size(), 3u);
    size_t total = 0;
    for (const SegmentMeta& segment : segments) {
        SCOPED_TRACE(segment.max_doc());
        EXPECT_LE(segment.max_doc() * KEY_LEN, BUDGET);
        total += segment.max_doc();
    }
    EXPECT_EQ(total, docs);
}

}  // namespace
}  // namespace quarrix
