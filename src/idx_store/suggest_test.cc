/*
 * Indexes a few file names and checks which of them a typed keyword brings back. The parsed query
 * answers first; the fuzzy query runs only when that gives no paths, whether it matched nothing or
 * failed. Injected failures count across both steps, so their number decides which step breaks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/idx_store/search_testing.h"

namespace vorlix::idx_store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using Suggest = testing::SearchTest;

TEST_F(Suggest, QueryHitsGiveNamesOnly) {
    const std::string report = make_file("report.txt", 5, 1000);
    index_names({report, make_file("notes.txt", 5, 1000)});
    const auto rows = store().suggest("report", 20);
    ASSERT_EQ(rows.size(), 1u);
    // Compares the whole row, so anything filled in beside the name fails the test.
    EXPECT_EQ(rows[0], (file_view::FileView{"", "report.txt", 0, 0, 0, false, std::nullopt}));
    // Names come from the index: a file gone since still gives its name.
    fs::remove(report);
    EXPECT_THAT(names(store().suggest("report", 20)), ElementsAre("report.txt"));
}

TEST_F(Suggest, FuzzyPrefixWhenTheQueryFindsNothing) {
    index_names({make_file("report.txt", 1, 1000), make_file("reports.txt", 1, 1000),
                 make_file("repo.txt", 1, 1000), make_file("roped.txt", 1, 1000)});
    // "repot" becomes "repor" by replacing the t and "repo" by dropping it. "Repor" spends its one
    // edit on the capital, which leaves repo.txt out of reach.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"repot", {"report.txt", "reports.txt", "repo.txt"}},
        // Typed as is against lower-cased terms: one capital is one edit, two are two.
        {"Repor", {"report.txt", "reports.txt"}},
        {"REpor", {}},
    };
    for (const auto& [kw, expected] : cases) {
        SCOPED_TRACE(kw);
        EXPECT_THAT(names(store().suggest(kw, 20)), UnorderedElementsAreArray(expected));
    }
}

TEST_F(Suggest, FuzzyStepRunsWhenTheQueryFails) {
    index_names({make_file("report.txt", 1, 1000)});
    quarrix::ScopedLogCapture log;
    // The parsed query uses up the one failure, so the fuzzy query still answers.
    search_support::fail_next_searches_for_testing(1);
    EXPECT_THAT(names(store().suggest("repor", 20)), ElementsAre("report.txt"));
    // Stops at the quote because this message carries the keyword's tokens, not the keyword as
    // typed.
    EXPECT_TRUE(logged(log, "vorlix::idx_store::query", "search_paths: 执行搜索失败，关键词: '"));

    search_support::fail_next_searches_for_testing(2);
    EXPECT_THAT(store().suggest("repor", 20), IsEmpty());
    EXPECT_TRUE(logged(log, "vorlix::idx_store::suggest",
                       "suggest_path: 执行模糊搜索失败，关键词: 'repor', 错误: "));
}

TEST_F(Suggest, AtMostLimitRows) {
    std::vector<std::string> paths;
    // Ten names more than the limit, which suggest passes to whichever step answers.
    for (int i = 0; i < 30; ++i) {
        paths.push_back(make_file("report" + std::to_string(i) + ".txt", 1, 1000));
    }
    index_names(paths);
    EXPECT_EQ(store().suggest("report", 20).size(), 20u);
}

}  // namespace
}  // namespace vorlix::idx_store
