// meta.json edited by hand over segments written under its first schema: a field removed
// renumbers every later field, so each segment's files no longer fit the schema. Reading must
// report DataCorruption, never answer with one field's data as another's or stop the thread.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/collector/top_score_collector.h"
#include "engine/core/index.h"
#include "engine/core/index_reader_builder.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/index_writer.h"
#include "engine/query/all_query.h"
#include "engine/reader/index_reader.h"

namespace quarrix::robustness {
namespace {

// The test fills fields by number, so the order of these calls matters: title is 0, size is 1,
// note is 2. Taking out title makes size 0 and note 1, so the u64 field now points at what was
// written as text.
Schema three_field_schema() {
    SchemaBuilder builder;
    builder.add_text_field(
        "title",
        TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
    builder.add_field(FieldEntry::new_u64(
        "size", NumericOptions{.indexed = true, .fast = Cardinality::SingleValue, .stored = true}));
    // Without indexing options this field has no postings. As the last field it renumbers nothing
    // when removed, but stored documents still hold values for field 2, which the edited schema no
    // longer has.
    builder.add_text_field("note", TextOptions{std::nullopt, true});
    return std::move(builder).build();
}

// Opens, searches everything and fetches every hit's stored document.
Result<void> read_everything(const std::filesystem::path& folder) {
    // QX_TRY passes up the error of whichever step notices the mismatch, so the test does not
    // depend on where that happens.
    const Index index = QX_TRY(Index::open_in_dir(folder));
    const IndexReader reader =
        QX_TRY(index.reader_builder().with_reload_mode(ReaderReloadMode::ManualReload).try_into());
    const LeasedItem<Searcher> searcher = reader.searcher();
    // The limit of 10 is above the 3 documents written, so no stored document is skipped below.
    const auto hits = QX_TRY(searcher->search(AllQuery(), TopDocs::with_limit(10)));
    for (const auto& [score, address] : hits) {
        QX_TRY(searcher->doc(address));
    }
    return {};
}

TEST(EditedMetaTest, AFieldRemovedFromTheSchemaIsDataCorruption) {
    for (const std::string removed : {"title", "size", "note"}) {
        SCOPED_TRACE(removed);
        TestTempFolder folder;
        {
            // Index and writer end with this block, so meta.json is edited with no writer open.
            const Index index = Index::create_in_dir(folder.path(), three_field_schema()).value();
            IndexWriter writer = writer_with_num_threads(index, 1, 15'000'000).value();
            for (uint64_t i = 0; i < 3; ++i) {
                Document document;
                document.add_field_value(Field(0), Value::str("report " + std::to_string(i)));
                document.add_field_value(Field(1), Value::u64(i));
                document.add_field_value(Field(2), Value::str("kept aside"));
                ASSERT_TRUE(writer.add_document(std::move(document)).has_value());
            }
            ASSERT_TRUE(writer.commit().has_value());
        }
        // Proves the folder reads well before the edit, so the later failure comes from the edit.
        ASSERT_TRUE(read_everything(folder.path()).has_value());

        const std::filesystem::path meta_path = folder.path() / "meta.json";
        std::stringstream text;
        text << std::ifstream(meta_path).rdbuf();
        nlohmann::ordered_json meta = nlohmann::ordered_json::parse(text.str());
        auto& fields = meta["schema"];
        for (auto field = fields.begin(); field != fields.end(); ++field) {
            if ((*field)["name"] == removed) {
                // Erasing invalidates the iterator, so the loop must stop here.
                fields.erase(field);
                break;
            }
        }
        // The temporary stream is flushed and closed at the end of this statement, before the
        // folder is read again.
        std::ofstream(meta_path, std::ios::trunc) << meta.dump(2);

        const Result<void> read = read_everything(folder.path());
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind(), QuarrixError::Kind::DataCorruption)
            << read.error().display();
    }
}

}  // namespace
}  // namespace quarrix::robustness
