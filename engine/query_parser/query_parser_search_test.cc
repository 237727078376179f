// Parsed queries run against a committed index: the terms the parser builds are the terms the
// indexer wrote, for text, numbers and JSON leaves alike.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collector/top_score_collector.h"
#include "engine/core/searcher.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/segment_testing.h"
#include "engine/query_parser/query_parser.h"
#include "engine/reader/index_reader.h"
#include "engine/reader/search_testing.h"
#include "engine/schema/field_entry.h"

namespace quarrix {
namespace {

// Writes three documents into one segment, then checks which doc ids each query finds. It compares
// matches, not scores, so it covers the path from query text to stored terms without depending on
// ranking.
TEST(QueryParserSearch, FindsTheDocumentsTheIndexerWrote) {
    // The phrase cases below need positions; without them a query such as "annual report" is
    // refused with NoPositions.
    const TextOptions text{TextFieldIndexing{IndexRecordOption::Position}, false};
    SchemaBuilder builder;
    const Field name = builder.add_text_field("name", text);
    const Field content = builder.add_text_field("content", text);
    const Field count = builder.add_field(FieldEntry::new_u64("count", {.indexed = true}));
    const Field attrs = builder.add_field(
        FieldEntry::new_json("attrs", {false, TextFieldIndexing{IndexRecordOption::Position}}));
    // Declared before the index, so it is destroyed after the index, reader and searcher that use
    // the directory.
    const TestTempFolder folder;
    const Index index = segment_testing::make_index(folder.path(), std::move(builder).build());

    struct Doc {
        std::string name;
        std::string content;
        uint64_t count;
        std::string attrs;
    };
    // The place in this array is the doc id expected below: 0 for the report, 1 for the draft, 2
    // for the notes.
    const Doc docs[] = {
        {"Annual report", "the yearly numbers", 10, R"({"color": "red", "n": 7})"},
        {"Draft", "an annual report draft", 20, R"({"color": "dark blue"})"},
        {"Notes", "nothing here", 30, R"({"n": 7.5, "at": "2021-06-01T12:00:00Z"})"},
    };
    std::vector<Document> documents;
    for (const Doc& d : docs) {
        Document document;
        document.add_field_value(name, Value::str(d.name));
        document.add_field_value(content, Value::str(d.content));
        document.add_field_value(count, Value::u64(d.count));
        document.add_field_value(
            attrs, Value::json_object(nlohmann::json::parse(d.attrs).get<JsonObject>()));
        documents.push_back(std::move(document));
    }
    const segment_testing::WrittenSegment written =
        segment_testing::write_segment(index, documents);
    // The commit comes before the reader is built; the reader is in manual reload mode and nothing
    // here reloads it.
    testing::commit_segments(index, {written.segment.meta()}, 5);
    const IndexReader reader =
        index.reader_builder().with_reload_mode(ReaderReloadMode::ManualReload).try_into().value();
    const LeasedItem<Searcher> searcher = reader.searcher();

    QueryParser parser = QueryParser::for_index(index, {name, content, attrs});
    parser.set_field_boost(name, 2.0f);
    // Examples: annual finds 0 through name and 1 through content, while name:"annual report"
    // leaves only 0. The date 14:00 at +02:00 is the 12:00Z stored in document 2.
    const std::pair<std::string, std::vector<DocId>> cases[] = {
        {"annual", {0, 1}},
        {"ANNUAL -draft", {0}},
        {"\"annual report\"", {0, 1}},
        {"name:\"annual report\"", {0}},
        {"\"report annual\"", {}},
        {"report AND nothing", {}},
        {"count:20", {1}},
        {"count:[15 TO *]", {1, 2}},
        {"count:<20", {0}},
        {"color:red", {0}},
        {"color:\"dark blue\"", {1}},
        {"n:7", {0}},
        {"n:7.5", {2}},
        {"at:\"2021-06-01T14:00:00+02:00\"", {2}},
        {"*", {0, 1, 2}},
        {"* -n:7", {1, 2}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE("query '" + text + "'");
        const auto query = parser.parse_query(text);
        ASSERT_TRUE(query.has_value()) << query.error().display();
        // The limit of 10 is above the three documents, so no match is cut off.
        const auto top = searcher->search(**query, TopDocs::with_limit(10));
        ASSERT_TRUE(top.has_value()) << top.error().display();
        std::vector<DocId> found;
        for (const auto& [score, address] : *top) {
            found.push_back(address.doc_id);
        }
        // Hits come back ranked by score, while the expected lists are in doc id order.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << (*query)->debug();
    }
}

}  // namespace
}  // namespace quarrix
