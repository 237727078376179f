/*
 * Runs searches, counts and document fetches against a small index whose deletes are known, so the
 * expected addresses can be written out by hand. The fixture writes and commits three segments and
 * then opens a reader, from which each fixture test leases a searcher. Expected addresses rely on
 * segment ordinals following the order of the commit and document ids following the order of the
 * names. A separate test asks the same questions of an index with no segments.
 */
#include "engine/core/searcher.h"

#include <gtest/gtest.h>

#include "engine/collector/top_score_collector.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/query/all_query.h"
#include "engine/query/boost_query.h"
#include "engine/reader/index_reader.h"
#include "engine/reader/search_testing.h"

namespace quarrix {
namespace {

// Three segments: "s0-*" with 4 documents, 0 and 1 deleted; "s1-*" with 3, none deleted;
// "s2-*" with 5, 2 deleted.
class SearcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        index_.emplace(Index::create_in_dir(folder_.path(), testing::name_schema()).value());
        testing::commit_segments(*index_,
                                 {testing::write_named_segment(*index_, names("s0", 4), {0, 1}),
                                  testing::write_named_segment(*index_, names("s1", 3)),
                                  testing::write_named_segment(*index_, names("s2", 5), {2})},
                                 9);
        // Opened after the commit on purpose: the reader reloads only by hand and no test asks it
        // to, so one opened earlier would go on showing an index without segments.
        reader_.emplace(index_->reader_builder()
                            .with_searcher_count(2)
                            .with_reload_mode(ReaderReloadMode::ManualReload)
                            .try_into()
                            .value());
    }

    // names("s1", 3) gives "s1-0", "s1-1" and "s1-2". The number matches the document id within
    // the segment, which lets a name stand for an address.
    static std::vector<std::string> names(const std::string& prefix, int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(prefix + "-" + std::to_string(i));
        }
        return out;
    }

    std::string name_of(const Searcher& searcher, DocAddress address) {
        const Document document = searcher.doc(address).value();
        const Value* value = document.get_first(index_->schema().get_field("name").value());
        // A missing or non-text name becomes an empty string, so a test fails on its comparison
        // instead of dereferencing null.
        return value != nullptr && value->as_str() != nullptr ? *value->as_str() : "";
    }

    // Declared first and so destroyed last, after the index and the reader that work in this
    // folder.
    TestTempFolder folder_;
    std::optional<Index> index_;
    std::optional<IndexReader> reader_;
};

TEST_F(SearcherTest, AllDocumentsTopFiveAreTheLowestLiveAddresses) {
    const LeasedItem<Searcher> searcher = reader_->searcher();
    // All scores tie at 1.0, so the address decides. Documents 0 and 1 of segment 0 are deleted,
    // so the list starts at {0, 2}, and the fifth hit is the last document of segment 1.
    const ScoredAddresses expected = {
        {1.0f, {0, 2}}, {1.0f, {0, 3}}, {1.0f, {1, 0}}, {1.0f, {1, 1}}, {1.0f, {1, 2}}};
    EXPECT_EQ(searcher->search(AllQuery(), TopDocs::with_limit(5)).value(), expected);

    // The boost multiplies each score alike, 1.0 * 2.0 = 2.0, so the order must stay the same.
    // These values are exact in binary, which makes comparing floats for equality sound here.
    ScoredAddresses boosted = expected;
    for (auto& hit : boosted) {
        hit.first = 2.0f;
    }
    const BoostQuery query(std::make_unique<AllQuery>(), 2.0f);
    EXPECT_EQ(searcher->search(query, TopDocs::with_limit(5)).value(), boosted);
}

TEST_F(SearcherTest, DeletedDocumentsNeverAppearAndAreNotCounted) {
    const LeasedItem<Searcher> searcher = reader_->searcher();
    // (4 - 2) + 3 + (5 - 1) = 9. Counting through the query has to agree with the sum over the
    // segments.
    EXPECT_EQ(searcher->num_docs(), 9u);
    EXPECT_EQ(AllQuery().count(*searcher).value(), 9u);

    // The limit exceeds the 9 live documents, so nothing is cut off and the names below show both
    // the order and that each address leads to its own stored document.
    const ScoredAddresses all = searcher->search(AllQuery(), TopDocs::with_limit(100)).value();
    std::vector<std::string> seen;
    for (const auto& [score, address] : all) {
        seen.push_back(name_of(*searcher, address));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"s0-2", "s0-3", "s1-0", "s1-1", "s1-2", "s2-0",
                                              "s2-1", "s2-3", "s2-4"}));
}

TEST_F(SearcherTest, DocFreqCountsDeletedDocumentsToo) {
    const LeasedItem<Searcher> searcher = reader_->searcher();
    const Field name = index_->schema().get_field("name").value();
    // "s0-1" is analysed into "s0" and "1"; "s0-0" and "s0-1" are deleted, and so is "s2-2".
    const std::pair<std::string, uint64_t> cases[] = {{"s0", 4}, {"s1", 3}, {"s2", 5},    {"0", 3},
                                                      {"2", 3},  {"4", 1},  {"absent", 0}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(searcher->doc_freq(Term::from_field_text(name, text)).value(), expected);
    }
}

TEST_F(SearcherTest, PoolExecutorGivesTheSameRanking) {
    const LeasedItem<Searcher> searcher = reader_->searcher();
    const Executor pool = Executor::multi_thread(3, "search-test").value();
    const BoostQuery query(std::make_unique<AllQuery>(), 0.5f);
    // With 9 tied hits a limit of 7 ends inside segment 2, at {2, 1}, so the results agree only if
    // merging the segments breaks ties the same way under both executors.
    EXPECT_EQ(searcher->search_with_executor(query, TopDocs::with_limit(7), pool).value(),
              searcher->search(query, TopDocs::with_limit(7)).value());
}

TEST_F(SearcherTest, HugeLimitReturnsEveryLiveDocument) {
    const LeasedItem<Searcher> searcher = reader_->searcher();
    // A limit this large would overflow if anything were added to it and could not be reserved up
    // front, so the result must be sized by the hits.
    EXPECT_EQ(searcher->search(AllQuery(), TopDocs::with_limit(SIZE_MAX)).value().size(), 9u);
}

TEST(SearcherWithoutSegmentsTest, AnswersNothing) {
    TestTempFolder folder;
    const Index index = Index::create_in_dir(folder.path(), testing::name_schema()).value();
    const IndexReader reader =
        index.reader_builder().with_reload_mode(ReaderReloadMode::ManualReload).try_into().value();
    const LeasedItem<Searcher> searcher = reader.searcher();
    // With no segments, searching and counting must succeed with empty results and zeros rather
    // than fail.
    EXPECT_TRUE(searcher->segment_readers().empty());
    EXPECT_TRUE(searcher->search(AllQuery(), TopDocs::with_limit(3)).value().empty());
    EXPECT_EQ(searcher->num_docs(), 0u);
    const Field name = index.schema().get_field("name").value();
    EXPECT_EQ(searcher->doc_freq(Term::from_field_text(name, "a")).value(), 0u);
}

}  // namespace
}  // namespace quarrix
