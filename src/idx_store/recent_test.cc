/*
 * Exercises the listing of recent files through the store's own method and through the filtered
 * function, with an index filled from files whose modification times the tests choose. Each test
 * indexes its names first and then compares the rows in order, since the order is what the listing
 * promises. Failures are injected through counters in search_support, and a log capture opened
 * before the calls shows which step gave up. Two helpers ask the engine directly, so their answers
 * do not depend on the listing under test.
 */
#include "src/idx_store/recent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/query/all_query.h"
#include "engine/query/term_query.h"

#include "src/idx_store/search_testing.h"

namespace vorlix::idx_store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using RecentFiles = testing::SearchTest;

constexpr std::string_view TARGET = "vorlix::idx_store::recent";

// Counts the records whose path field holds exactly these bytes, up to 10. No row is built on the
// way, so a record counts even when its file is gone from the disk.
size_t records_of(IdxStore& store, const std::string& path) {
    auto searcher = store.safe_reader_lock()->searcher();
    const quarrix::TermQuery query(
        quarrix::Term::from_field_bytes(
            store.path_field,
            quarrix::Bytes(reinterpret_cast<const uint8_t*>(path.data()), path.size())),
        quarrix::IndexRecordOption::Basic);
    return searcher->search(query, quarrix::TopDocs::with_limit(10))->size();
}

TEST_F(RecentFiles, EmptyIndexGivesNothingAndLogsNothing) {
    quarrix::ScopedLogCapture log;
    EXPECT_THAT(store().search_recent_files(10), IsEmpty());
    EXPECT_THAT(recent::search_recent_files_with_filter(store(), true, "pdf", 10).file_view,
                IsEmpty());
    EXPECT_EQ(search_lines(log), 0u);
}

TEST_F(RecentFiles, NewestFirstToTheNanosecond) {
    index_names({make_file("a.txt", 1, 1000, 5), make_file("b.txt", 1, 1000, 900),
                 make_file("c.txt", 1, 999, 999'999'999), make_dir("d", 1001)});
    EXPECT_THAT(names(store().search_recent_files(10)),
                ElementsAre("d", "b.txt", "a.txt", "c.txt"));
    // The limit cuts after the ordering, so two rows are the two newest and not the first two
    // indexed.
    EXPECT_THAT(names(store().search_recent_files(2)), ElementsAre("d", "b.txt"));
}

// The engine's order: segment by segment, lowest document first, where the writer's threads
// put the documents.
std::vector<std::string> engine_order(IdxStore& store) {
    auto searcher = store.safe_reader_lock()->searcher();
    std::vector<std::string> out;
    // The limit of 100 lies well above the nine documents of the test that calls this, so the list
    // is complete.
    const auto hits = searcher->search(quarrix::AllQuery(), quarrix::TopDocs::with_limit(100));
    for (const auto& [score, address] : *hits) {
        out.push_back(utils::path2name(
            search_support::stored_hit(*searcher, address, store.path_field)->path));
    }
    return out;
}

TEST_F(RecentFiles, EqualTimesKeepTheEngineOrder) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(make_file("same" + std::to_string(i) + ".txt", 1, 1000, 7));
    }
    index_names(paths);
    // A second indexing call adds one more file with the very same time. The expected order is
    // read from the engine, because the place of each document depends on the writer's threads.
    index_names({make_file("later.txt", 1, 1000, 7)});
    EXPECT_EQ(names(store().search_recent_files(100)), engine_order(store()));
}

TEST_F(RecentFiles, RemovedFileIsLeftOutAndKept) {
    const std::string gone = make_file("gone.txt", 1, 2000);
    index_names({gone, make_file("kept.txt", 1, 1000)});
    // Removed after indexing, so the index still has the record while the disk has no file.
    fs::remove(gone);
    EXPECT_THAT(names(store().search_recent_files(10)), ElementsAre("kept.txt"));
    // A deletion queued by the listing would be committed here, before the count. Without this
    // step a count of one could merely mean that the deletion was still waiting.
    store().commit();
    EXPECT_EQ(records_of(store(), gone), 1u);
}

// Walks the chain from the main search to the wildcard fallback to the simple query, by choosing
// how many searches and parses fail. With 2 and 1, the main search takes the first search failure,
// the wildcard query the parse failure, and the simple query's search the second search failure.
TEST_F(RecentFiles, EachFallbackAnswersWhenTheStepBeforeItFails) {
    index_names({make_file("a.txt", 1, 1000), make_file("b.txt", 1, 2000)});
    struct Case {
        int failed_searches;
        int failed_parses;
        std::vector<std::string> rows;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {1, 0, {"b.txt", "a.txt"}, {"search_recent_files: 执行搜索失败，错误: "}},
        {2,
         0,
         {},
         {"search_recent_files: 执行搜索失败，错误: ",
          "get_recent_files_fallback: 执行搜索失败，错误: "}},
        // The last resort lists what holds the word "a".
        {1,
         1,
         {"a.txt"},
         {"search_recent_files: 执行搜索失败，错误: ",
          "get_recent_files_fallback: 解析通配符查询失败，错误: "}},
        {2,
         1,
         {},
         {"search_recent_files: 执行搜索失败，错误: ",
          "get_recent_files_fallback: 解析通配符查询失败，错误: ",
          "get_recent_files_simple: 执行搜索失败，错误: "}},
        {1,
         2,
         {},
         {"search_recent_files: 执行搜索失败，错误: ",
          "get_recent_files_fallback: 解析通配符查询失败，错误: ",
          "get_recent_files_simple: 解析简单查询失败，错误: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.failed_searches << " " << c.failed_parses);
        quarrix::ScopedLogCapture log;
        // Each case uses up exactly the failures it sets, so none is left over for the next one.
        search_support::fail_next_searches_for_testing(c.failed_searches);
        search_support::fail_next_parses_for_testing(c.failed_parses);
        EXPECT_EQ(names(store().search_recent_files(10)), c.rows);
        // The count is checked beside the texts, so an extra error from a step that should not
        // have run also fails the case.
        EXPECT_EQ(error_lines(log), c.logged.size());
        for (const std::string& part : c.logged) {
            EXPECT_TRUE(logged(log, TARGET, part)) << part;
        }
    }
}

TEST_F(RecentFiles, FilteredListingFallsBackToThePlainOne) {
    index_names({make_file("a.txt", 1, 1000), make_file("b.txt", 1, 2000)});
    quarrix::ScopedLogCapture log;
    // Only one failure is set: the filtered search takes it, and the plain listing behind it can
    // then answer.
    search_support::fail_next_searches_for_testing(1);
    const auto result =
        recent::search_recent_files_with_filter(store(), std::nullopt, std::nullopt, 10);
    EXPECT_THAT(names(result.file_view), ElementsAre("b.txt", "a.txt"));
    EXPECT_TRUE(
        logged(log, TARGET, "search_recent_files_with_filter: 执行搜索失败（无过滤器），错误: "));
}

TEST_F(RecentFiles, FilteredListingKeepsFlagAndExtension) {
    index_names({make_dir("folder", 3000), make_file("a.pdf", 1, 1000), make_file("b.txt", 1, 2000),
                 make_file("c.PDF", 1, 500)});
    const auto folders = recent::search_recent_files_with_filter(store(), true, std::nullopt, 10);
    EXPECT_THAT(names(folders.file_view), ElementsAre("folder"));
    EXPECT_EQ(folders.tokenized, "");
    const auto files = recent::search_recent_files_with_filter(store(), false, std::nullopt, 10);
    EXPECT_THAT(names(files.file_view), ElementsAre("b.txt", "a.pdf", "c.PDF"));
    const auto pdfs = recent::search_recent_files_with_filter(store(), std::nullopt, "PDF", 10);
    EXPECT_THAT(names(pdfs.file_view), ElementsAre("a.pdf", "c.PDF"));

    // The capture starts only now, so the single error counted below belongs to the unbalanced
    // bracket.
    quarrix::ScopedLogCapture log;
    EXPECT_THAT(recent::search_recent_files_with_filter(store(), false, "(pdf", 10).file_view,
                IsEmpty());
    EXPECT_EQ(error_lines(log), 1u);
    EXPECT_TRUE(
        logged(log, TARGET,
               "search_recent_files_with_filter: 解析扩展名查询失败，扩展名: '(pdf', 错误: "));

    // With a filter in force a failed search gives no rows. The plain listing would ignore the
    // folder flag, so it does not step in as it does without a filter.
    search_support::fail_next_searches_for_testing(1);
    EXPECT_THAT(recent::search_recent_files_with_filter(store(), true, std::nullopt, 10).file_view,
                IsEmpty());
    EXPECT_TRUE(
        logged(log, TARGET, "search_recent_files_with_filter: 执行搜索失败（带过滤器），错误: "));
}

}  // namespace
}  // namespace vorlix::idx_store
