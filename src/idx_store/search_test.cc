/*
 * Runs the store's keyword, content and paginated searches over real files and checks rows, order,
 * totals, tokens and log lines. A test makes files on disk, hands their paths to index_names and,
 * where content matters, to index_texts; both commit before they return, so the searches that
 * follow see the records. Failures are planned through counters that the fixture sets to 0 before
 * and after each test. Expected orders rest on the sizes and modification times given to the
 * files, so changing one of those numbers can change the rows of several checks.
 */
#include <algorithm>
#include <limits>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/idx_store/search_testing.h"
#include "src/user_setting.h"

namespace vorlix::idx_store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using KeywordSearch = testing::SearchTest;

// The file that matches by name is indexed last, so its first place cannot come from the order of
// indexing.
TEST_F(KeywordSearch, NameHitsOutrankContentHits) {
    const std::string named = make_file("budget report.txt", 3, 1000);
    const std::string text = make_text("notes.txt", "the quarterly report is late");
    index_names({text, named});
    index_texts({text});

    // In "the quarterly report is late" the excerpt starts five characters before the hit, inside
    // "quarterly", with "..." for what was cut. The row found by its name alone has no excerpt at
    // all.
    const auto result = store().search_with_filter("report", 10, std::nullopt, std::nullopt);
    EXPECT_THAT(names(result.file_view), ElementsAre("budget report.txt", "notes.txt"));
    EXPECT_EQ(result.tokenized, store().search_tokenized("report"));
    EXPECT_EQ(result.file_view[0].content_snippet, std::nullopt);
    EXPECT_EQ(result.file_view[1].content_snippet, "...erly report is late");
}

TEST_F(KeywordSearch, FolderFlagAndExtensionsAreRequiredClauses) {
    // The word plan is in three of the names and the extension pdf is on two. Each filter must
    // therefore narrow the keyword's hits: 计划.pdf shares only the extension with the "plan"
    // searches and must not appear in them.
    index_names({make_dir("plan", 1000), make_file("plan.pdf", 1, 1000),
                 make_file("plan.docx", 1, 1000), make_file("计划.pdf", 1, 1000)});

    EXPECT_THAT(names(store().search_with_filter("plan", 10, true, std::nullopt).file_view),
                ElementsAre("plan"));
    EXPECT_THAT(names(store().search_with_filter("plan", 10, false, "PDF").file_view),
                ElementsAre("plan.pdf"));
    // A space separates alternative extensions. The folder drops out although the folder flag is
    // not set, because it has no extension to match.
    EXPECT_THAT(names(store().search_with_filter("plan", 10, std::nullopt, "pdf docx").file_view),
                UnorderedElementsAre("plan.pdf", "plan.docx"));
    EXPECT_THAT(names(store().search_with_filter("计划", 10, std::nullopt, "pdf").file_view),
                ElementsAre("计划.pdf"));
}

// The open parenthesis makes the extension query unparsable. The whole answer is then empty,
// tokens included, whereas a search that fails while running still reports its tokens.
TEST_F(KeywordSearch, RejectedExtensionOptionAnswersNothing) {
    index_names({make_file("plan.pdf", 1, 1000)});
    // Opened after the indexing, so that the count of exactly one error line below starts with the
    // search.
    quarrix::ScopedLogCapture log;
    const auto result = store().search_with_filter("plan", 10, std::nullopt, "pdf (");
    EXPECT_THAT(result.file_view, IsEmpty());
    EXPECT_EQ(result.tokenized, "");
    EXPECT_EQ(error_lines(log), 1u);
    EXPECT_TRUE(
        logged(log, "vorlix::idx_store::query", "解析扩展名查询失败，扩展名: 'pdf (', 错误: "));
}

TEST_F(KeywordSearch, FailedSearchIsLoggedAndEmpty) {
    index_names({make_file("plan.pdf", 1, 1000)});
    quarrix::ScopedLogCapture log;
    // One planned failure empties the answer although plan.pdf would match, so the search is not
    // tried a second time.
    search_support::fail_next_searches_for_testing(1);
    const auto result = store().search_with_filter("plan", 10, std::nullopt, std::nullopt);
    EXPECT_THAT(result.file_view, IsEmpty());
    EXPECT_EQ(result.tokenized, store().search_tokenized("plan"));
    EXPECT_TRUE(logged(log, "vorlix::idx_store::query", "执行搜索失败，关键词: 'plan', 错误: "));
}

TEST_F(KeywordSearch, FileDeletedAfterIndexingIsDroppedAndUnindexed) {
    const std::string gone = make_file("gone plan.txt", 1, 1000);
    index_names({gone, make_file("kept plan.txt", 1, 1000)});
    ASSERT_EQ(store().num_docs(), 2u);
    // Removes the file from the disk only. The index still holds both records, and the search
    // itself has to notice that the path is gone.
    fs::remove(gone);

    EXPECT_THAT(names(store().search_with_filter("plan", 10, std::nullopt, std::nullopt).file_view),
                ElementsAre("kept plan.txt"));
    // The background commit may have taken the deletion already; either way this one has.
    store().commit();
    EXPECT_EQ(store().num_docs(), 1u);
    EXPECT_THAT(names(store().search_with_filter("gone", 10, std::nullopt, std::nullopt).file_view),
                IsEmpty());
}

// Names the query grammar would read as syntax, and upper-case operators in a keyword whose
// tokens come in no fixed order.
TEST_F(KeywordSearch, SyntaxCharactersAndOperatorsInKeywordsAreWords) {
    index_names({make_file("[draft] plan.txt", 1, 1000), make_file("Report (1).txt", 1, 1000),
                 make_file("<x>.txt", 1, 1000), make_file("a{b}^c`d\".txt", 1, 1000),
                 make_file("合同.txt", 1, 1000), make_file("草稿.txt", 1, 1000),
                 make_file("ANDROID notes.txt", 1, 1000)});
    // Each keyword holds characters or words that the grammar would take as syntax. The last would
    // read as 合同 AND ROID if its capitals stayed, and would not find the ANDROID file.
    const std::pair<std::string, std::string> cases[] = {
        {"[draft] plan", "[draft] plan.txt"},
        {"Report (1", "Report (1).txt"},
        {"<x>", "<x>.txt"},
        {"a{b}^c`d\"", "a{b}^c`d\".txt"},
        {"合同 ANDROID", "ANDROID notes.txt"},
    };
    for (const auto& [kw, name] : cases) {
        SCOPED_TRACE(kw);
        const auto rows = store().search_with_filter(kw, 10, std::nullopt, std::nullopt).file_view;
        // Other files may share a word with the keyword, as 合同.txt does with the last one, so the
        // row only has to be among the hits.
        EXPECT_THAT(names(rows), ::testing::Contains(name));
    }
    std::set<std::string> first;
    // Read as an operator, NOT would exclude whichever word came after it, and the hits would
    // change with the order of the tokens. Twenty rounds give that order a chance to vary; sets
    // are compared because the order of the rows is not the point.
    for (int i = 0; i < 20; ++i) {
        const auto rows = names(
            store().search_with_filter("合同 NOT 草稿", 10, std::nullopt, std::nullopt).file_view);
        const std::set<std::string> found(rows.begin(), rows.end());
        if (i == 0) {
            first = found;
        }
        EXPECT_EQ(found, first);
    }
    // Without this check, twenty equally empty answers would pass.
    EXPECT_TRUE(first.contains("合同.txt"));
}

// A resumed walk adds a path again; a name holding "\" has the abs_path of another file.
TEST(QueryText, SyntaxBecomesSpacesAndWordsRepeatedAlikeComeOnce) {
    // Repeats go only when all words come equally often: "config config" has one word twice and
    // keeps one, while "a b a" has a twice and b once and stays whole. Brackets turn to spaces
    // before the counting, so "[draft] plan [draft] plan" counts draft and plan twice each. Blank
    // text comes back unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"config config", "config"},
        {"annual report annual report", "annual report"},
        {"parse xml parsexml", "parse xml parsexml"},
        {"a b a", "a b a"},
        {"[draft] plan [draft] plan", "draft plan"},
        {"合同 NOT 草稿", "合同 not 草稿"},
        {"*", "*"},
        {"   ", "   "},
    };
    for (const auto& [tokens, text] : cases) {
        SCOPED_TRACE(tokens);
        EXPECT_EQ(search_support::query_text(tokens), text);
    }
}

TEST_F(KeywordSearch, PathIndexedTwiceGivesOneRow) {
    // Opening a file for writing does not create its parent folder, so x must exist first.
    fs::create_directories(files_ / "x");
    const std::string slashed = make_text("x/y twice.txt", "report twice");
    const std::string backslashed = make_text("x\\y twice.txt", "report twice");
    // The two names are different files on disk, but their paths are equal once "\" is read as
    // "/". The slashed path is also repeated, both within this batch and in a later commit, so
    // several records compete for one row.
    index_names({slashed, slashed, backslashed});
    index_texts({slashed, backslashed});
    index_names({slashed});

    // The three searches build their rows separately, so each has to drop the repeated paths.
    for (const auto& rows :
         {store().search_with_filter("twice", 10, std::nullopt, std::nullopt).file_view,
          store().search_content("twice", 10), store().suggest("twice", 10)}) {
        EXPECT_THAT(names(rows), ElementsAre("y twice.txt"));
    }
}

// Searches lease searchers and delete missing files' records while the walk adds and commits.
TEST_F(KeywordSearch, SearchesRunBesideIndexing) {
    // All files exist before the thread starts, so the two threads meet only in the store.
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        paths.push_back(make_file("note" + std::to_string(i) + ".txt", 1, 1000 + i));
    }
    // Commits after every 20 paths, ten times in all, so that searches can fall between commits.
    // The 200 paths divide evenly by 20, which keeps the end of the last slice inside the vector.
    std::thread writer([&] {
        for (size_t at = 0; at < paths.size(); at += 20) {
            index_names(std::vector<std::string>(paths.begin() + static_cast<ptrdiff_t>(at),
                                                 paths.begin() + static_cast<ptrdiff_t>(at + 20)));
        }
    });
    // How many batches are visible at any moment is not fixed, so only the upper bounds can be
    // checked here. Even rounds search a keyword and odd ones list with a blank keyword. An ASSERT
    // would be wrong in this loop: returning before the join destroys a running std::thread, which
    // ends the process.
    for (int i = 0; i < 30; ++i) {
        const auto page = store().search_with_filter_paginated(
            i % 2 == 0 ? "note" : "", 1, 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_LE(page.rows.size(), 10u);
        EXPECT_LE(store().suggest("note", 5).size(), 5u);
    }
    writer.join();
    // After the join all ten commits are done and no record may be lost. The limit of 500 leaves
    // room for all 200, more than the fixture's max_search_results of 100.
    EXPECT_EQ(store().search_with_filter("note", 500, std::nullopt, std::nullopt).file_view.size(),
              200u);
}

// top_docs needs a limit of at least 1, so every search has to answer a limit of 0 before it gets
// there.
TEST_F(KeywordSearch, ZeroLimitAnswersEmptyRows) {
    index_names({make_file("plan.txt", 1, 1000)});
    EXPECT_THAT(store().search_with_filter("plan", 0, std::nullopt, std::nullopt).file_view,
                IsEmpty());
    EXPECT_THAT(store().search_with_filter(" ", 0, std::nullopt, std::nullopt).file_view,
                IsEmpty());
    EXPECT_THAT(store().search_content("plan", 0), IsEmpty());
    EXPECT_THAT(store().search_recent_files(0), IsEmpty());
    EXPECT_THAT(store().suggest("plan", 0), IsEmpty());
}

TEST_F(KeywordSearch, BlankKeywordListsRecentFilesWithoutTokens) {
    index_names({make_file("old.txt", 1, 1000), make_file("new.txt", 1, 2000)});
    // U+3000 is the ideographic space. It counts as white space here, so the keyword is blank and
    // the newest file comes first.
    const auto result = store().search_with_filter(" \u3000", 10, std::nullopt, std::nullopt);
    EXPECT_THAT(names(result.file_view), ElementsAre("new.txt", "old.txt"));
    EXPECT_EQ(result.tokenized, "");
}

using ContentSearch = testing::SearchTest;

// budget.txt has the word in its name only and must stay out of a content search.
TEST_F(ContentSearch, ContentHitsCarryTheirExcerpt) {
    const std::string minutes = make_text("minutes.txt", "Agenda: the Budget for next year");
    const std::string named = make_file("budget.txt", 1, 1000);
    index_names({minutes, named});
    index_texts({minutes});
    const auto rows = store().search_content("budget", 50);
    ASSERT_THAT(names(rows), ElementsAre("minutes.txt"));
    // The keyword is lower case, yet the excerpt keeps the capital of the text.
    EXPECT_EQ(rows[0].content_snippet, "...the Budget for next year");
    EXPECT_EQ(rows[0].abs_path, minutes);
}

// Unlike search_with_filter, a content search only skips a missing file and does not delete its
// record.
TEST_F(ContentSearch, MissingFileIsLeftOutAndStaysIndexed) {
    const std::string gone = make_text("gone.txt", "shared words here");
    const std::string kept = make_text("kept.txt", "shared words too");
    index_names({gone, kept});
    index_texts({gone, kept});
    fs::remove(gone);
    EXPECT_THAT(names(store().search_content("shared", 50)), ElementsAre("kept.txt"));
    // A deletion queued by the search would show only after a commit, hence one between the two
    // counts.
    const uint64_t before = store().num_docs();
    store().commit();
    EXPECT_EQ(store().num_docs(), before);
}

TEST_F(ContentSearch, AtMostLimitRowsAndLoggedFailures) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        paths.push_back(make_text("n" + std::to_string(i) + ".txt", "common text"));
    }
    index_names(paths);
    index_texts(paths);
    EXPECT_EQ(store().search_content("common", 3).size(), 3u);
    EXPECT_EQ(store().search_content("common", 50).size(), 5u);

    quarrix::ScopedLogCapture log;
    search_support::fail_next_searches_for_testing(1);
    EXPECT_THAT(store().search_content("common", 50), IsEmpty());
    EXPECT_TRUE(logged(log, "vorlix::idx_store::query",
                       "search_content: 执行内容搜索失败，关键词: 'common', 错误: "));
    // The planned search failure was used up by the call before, so this call fails in the parser
    // and logs the other message.
    search_support::fail_next_parses_for_testing(1);
    EXPECT_THAT(store().search_content("common", 50), IsEmpty());
    EXPECT_TRUE(logged(log, "vorlix::idx_store::query",
                       "search_content: 解析内容查询失败，关键词: 'common', 错误: "));
}

// Six records with distinct times, four of them with alpha in the name. Makefile and alpha.tmp are
// both 20 bytes, which gives the size sorts a tie to keep in order.
class PaginatedSearch : public testing::SearchTest {
  protected:
    void SetUp() override {
        // Must come first: it makes the folder and the store that make_file and index_names use.
        testing::SearchTest::SetUp();
        index_names({make_file("alpha.pdf", 10, 1000), make_file("alpha.tmp", 20, 2000),
                     make_file("alpha.docx", 30, 3000), make_file("Makefile", 20, 4000),
                     make_dir("alpha dir", 5000), make_file("beta.PDF", 40, 1500)});
    }
};

// The defaults ask for page 1 of 10 rows with no filter, so a case names only what it changes.
// Designated initializers must follow the order of the fields.
struct PageCase {
    std::string label{};
    std::string kw{};
    uint64_t page_no = 1;
    uint64_t page_size = 10;
    std::optional<bool> is_dir{};
    std::optional<std::string> ext{};
    std::optional<std::string> exclude{};
    std::optional<uint64_t> time_start{};
    std::optional<uint64_t> time_end{};
    std::optional<std::string> sort_field{};
    std::optional<std::string> sort_order{};
    std::vector<std::string> rows{};
    // Counts the rows of all pages after filtering: page 2 of size 2 has two rows and a total of
    // 6.
    uint64_t total = 0;
    uint64_t reported_page = 1;
};

TEST_F(PaginatedSearch, FiltersSortsAndPages) {
    const std::vector<std::string> by_time = {"alpha dir", "Makefile", "alpha.docx",
                                              "alpha.tmp", "beta.PDF", "alpha.pdf"};
    // Sort words are matched exactly: "Size" does not sort, and "ASC" is not "asc" and so sorts
    // descending. Ties keep the listing's newest-first order both ways: Makefile (4000) stays
    // before alpha.tmp (2000). With a blank keyword the extension option keeps folders and names
    // without extension; with a keyword it is a condition of the query, so alpha dir drops out.
    // Page 2 of size 2 skips two rows, and page 4 lies past all six.
    const PageCase cases[] = {
        {.label = "page 0 is page 1",
         .page_no = 0,
         .page_size = 2,
         .rows = {"alpha dir", "Makefile"},
         .total = 6},
        {.label = "second page",
         .page_no = 2,
         .page_size = 2,
         .rows = {"alpha.docx", "alpha.tmp"},
         .total = 6,
         .reported_page = 2},
        {.label = "past the total", .page_no = 4, .page_size = 2, .total = 6, .reported_page = 4},
        {.label = "page size 0", .page_size = 0, .total = 6},
        {.label = "Size keeps the listing's order",
         .sort_field = "Size",
         .sort_order = "asc",
         .rows = by_time,
         .total = 6},
        {.label = "ASC sorts descending; equal sizes keep their order",
         .is_dir = false,
         .sort_field = "size",
         .sort_order = "ASC",
         .rows = {"beta.PDF", "alpha.docx", "Makefile", "alpha.tmp", "alpha.pdf"},
         .total = 5},
        {.label = "asc; equal sizes keep their order",
         .is_dir = false,
         .sort_field = "size",
         .sort_order = "asc",
         .rows = {"alpha.pdf", "Makefile", "alpha.tmp", "alpha.docx", "beta.PDF"},
         .total = 5},
        {.label = "modified time ascending",
         .is_dir = false,
         .sort_field = "modifiedTime",
         .sort_order = "asc",
         .rows = {"alpha.pdf", "beta.PDF", "alpha.tmp", "alpha.docx", "Makefile"},
         .total = 5},
        {.label = "PDF, docx keeps folders and names without extension",
         .ext = "PDF, docx",
         .rows = {"alpha dir", "Makefile", "alpha.docx", "beta.PDF", "alpha.pdf"},
         .total = 5},
        {.label = "a comma alone separates the extensions of a keyword search",
         .kw = "alpha",
         .ext = "pdf,DOCX",
         .sort_field = "modifiedTime",
         .rows = {"alpha.docx", "alpha.pdf"},
         .total = 2},
        {.label = "excluded tmp keeps Makefile",
         .exclude = "tmp",
         .rows = {"alpha dir", "Makefile", "alpha.docx", "beta.PDF", "alpha.pdf"},
         .total = 5},
        {.label = "equal time bounds keep that second",
         .time_start = 3000,
         .time_end = 3000,
         .rows = {"alpha.docx"},
         .total = 1},
        {.label = "blank keyword, folders through the filter",
         .is_dir = true,
         .rows = {"alpha dir"},
         .total = 1},
        {.label = "keyword, folders through the query",
         .kw = "alpha",
         .is_dir = true,
         .rows = {"alpha dir"},
         .total = 1},
        {.label = "keyword with extensions",
         .kw = "alpha",
         .ext = "pdf",
         .sort_field = "size",
         .rows = {"alpha.pdf"},
         .total = 1},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = store().search_with_filter_paginated(
            c.kw, c.page_no, c.page_size, c.is_dir, c.ext, c.exclude, c.time_start, c.time_end,
            std::nullopt, std::nullopt, c.sort_field, c.sort_order);
        EXPECT_EQ(names(result.rows), c.rows);
        EXPECT_EQ(result.total, c.total);
        EXPECT_EQ(result.page_no, c.reported_page);
        EXPECT_EQ(result.page_size, c.page_size);
    }
}

TEST_F(PaginatedSearch, SizeBoundsAreInclusive) {
    // Both bounds are hit exactly, by the 20-byte files and the 30-byte one, while 10 and 40 fall
    // outside. Folders are left out because the test does not set their size.
    const auto result = store().search_with_filter_paginated(
        "", 1, 10, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 20, 30,
        std::nullopt, std::nullopt);
    EXPECT_THAT(names(result.rows), ElementsAre("Makefile", "alpha.docx", "alpha.tmp"));
}

// The two searches differ on a blank keyword: the paginated one reports three spaces, the other an
// empty string.
TEST_F(PaginatedSearch, BlankKeywordTokenizedIsThreeSpaces) {
    const auto result = store().search_with_filter_paginated(
        "", 1, 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(result.tokenized, "   ");
    EXPECT_EQ(store().search_with_filter("", 10, std::nullopt, std::nullopt).tokenized, "");
}

TEST_F(PaginatedSearch, LaterPageFetchesPastTheSetting) {
    // The setting outlives this test; the next fixture's SetUp writes 100 again.
    user_setting::USER_SETTING->write("test")->max_search_results = 2;
    const auto first = store().search_with_filter_paginated(
        "", 1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The total counts the hits fetched, not the whole index. Page 1 of size 1 fetches the
    // setting's 2, while page 5 needs 5 hits and so reports 5 of the six records.
    EXPECT_EQ(first.total, 2u);
    const auto fifth = store().search_with_filter_paginated(
        "", 5, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(fifth.total, 5u);
    EXPECT_EQ(names(fifth.rows).size(), 1u);
}

TEST_F(PaginatedSearch, PagesFarPastAnyResultAreEmpty) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // Neither product fits in 64 bits: wrapped around, max × max would be 1 and 2^62 × 1024 would
    // be 0, which would pass for small, valid limits.
    const std::pair<uint64_t, uint64_t> pages[] = {{max, max}, {uint64_t{1} << 62, 1024}};
    for (const auto& [page_no, page_size] : pages) {
        for (const std::string kw : {"", "alpha"}) {
            SCOPED_TRACE(kw);
            const auto result = store().search_with_filter_paginated(
                kw, page_no, page_size, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            EXPECT_THAT(result.rows, IsEmpty());
            // An empty page still reports the full total: all six records, or the four with alpha
            // in the name.
            EXPECT_EQ(result.total, kw.empty() ? 6u : 4u);
            EXPECT_EQ(result.page_no, page_no);
        }
    }
}

}  // namespace
}  // namespace vorlix::idx_store
