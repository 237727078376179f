/*
 * Exercises saving, restoring and deleting of the progress file, the snapshot and the ticker, on
 * real files under a temporary home. A fixed clock makes the age of a file exact, so the one-day
 * limit can be tested to the second. Most tests put a file in place or drive the counters, then
 * compare both the memory and the file. The last two run real threads.
 */
#include "src/walk_metrics.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/log.h"

#include "src/test_home.h"

namespace vorlix::walk_metrics {
namespace {

constexpr uint64_t NOW = 1'700'000'000;
// A plain function, because Clock is a function pointer and could not hold a lambda with captures.
uint64_t fixed_now() {
    return NOW;
}

// A missing file reads as an empty string, not as an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, std::string_view text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the caller restores from it.
    std::ofstream(path, std::ios::binary) << text;
}

std::string object_text(uint64_t percent, uint64_t timestamp) {
    // Fifteen characters come before the percent value, and its default 0 is a single digit, so
    // replacing one character at 15 swaps the number. The cases with malformed percentages below
    // rely on the same position.
    return progress_json(WalkProgress{.indexed_files = 321, .last_update_timestamp = timestamp})
        .replace(15, 1, std::to_string(percent));
}

class WalkMetricsTest : public ::testing::Test {
  protected:
    std::string path() const { return home_.data_dir() + "/vorlixcachedata/walk_progress.json"; }
    // Each call builds a new object from whatever the file holds at that moment, as a program
    // start would.
    WalkMetrics restore() { return WalkMetrics::restore(path(), &fixed_now); }

    testing::TempHome home_;
};

TEST_F(WalkMetricsTest, SavedFileIsTheExactTextAndNothingElse) {
    WalkMetrics metrics = restore();
    // Makes the object remember a total of 9,999, which must not reach the file.
    metrics.view(9'999);
    metrics.add_indexed_files(1'200);
    metrics.root_inc_percent(1, 4);
    // Compared as a whole, so key order, indentation and the missing final line feed are all
    // fixed. The 47 is 30 + 70 / 4, rounded down.
    EXPECT_EQ(read_file(path()),
              "{\n  \"percent\": 47,\n  \"total_files\": 0,\n  \"indexed_files\": 1200,\n"
              "  \"last_update_timestamp\": 1700000000\n}");
    // The temporary file of the replacement is gone.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(home_.data_dir() + "/vorlixcachedata"),
                      std::filesystem::directory_iterator()),
        1);
}

TEST_F(WalkMetricsTest, RestoresOnlyAFileYoungerThanADay) {
    struct Case {
        const char* name;
        uint64_t timestamp;
        bool restored;
    };
    // Both sides of the limit, then both sides of the present: one second ahead makes the unsigned
    // age wrap to 2^64 - 1.
    const Case cases[] = {
        {"a second short of a day", NOW - 86'399, true},
        {"saved just now", NOW, true},
        {"exactly a day", NOW - 86'400, false},
        {"in the future", NOW + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a line logged by an earlier one cannot satisfy the
        // check.
        quarrix::ScopedLogCapture capture;
        write_file(path(), object_text(64, c.timestamp));
        WalkMetrics metrics = restore();
        if (c.restored) {
            EXPECT_EQ(metrics.percent(), 64u);
            EXPECT_EQ(metrics.indexed_files(), 321u);
            EXPECT_TRUE(capture.sink().contains(quarrix::Level::Info,
                                                "恢复索引进度: 64%, 已索引文件: 321"));
            // Restoring does not use the file up: a crash before the next save can still resume
            // from it.
            EXPECT_TRUE(std::filesystem::exists(path()));
        } else {
            EXPECT_EQ(metrics.percent(), 0u);
            EXPECT_EQ(metrics.indexed_files(), 0u);
            EXPECT_TRUE(capture.sink().contains(quarrix::Level::Info, "索引进度已过期，从0开始"));
            EXPECT_FALSE(std::filesystem::exists(path()));
        }
    }
}

TEST_F(WalkMetricsTest, UnreadableFilesAreIgnoredAndKept) {
    // Only ten seconds old, so age cannot be what turns these files down.
    const std::string fresh = std::to_string(NOW - 10);
    // In order: no timestamp, a repeated key, a negative percent, one past the 32-bit range, a
    // fraction, an array of three, a text cut short and an empty file.
    const std::string cases[] = {
        "{\"percent\": 5, \"total_files\": 0, \"indexed_files\": 1}",
        "{\"percent\": 5, \"percent\": 6, \"total_files\": 0, \"indexed_files\": 1, "
        "\"last_update_timestamp\": " +
            fresh + "}",
        object_text(0, NOW).replace(15, 1, "-1"),
        object_text(0, NOW).replace(15, 1, "4294967296"),
        object_text(0, NOW).replace(15, 1, "5.5"),
        "[5, 0, 1]",
        "{\n  \"percent\": 5,\n  \"total_",
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        quarrix::ScopedLogCapture capture;
        write_file(path(), text);
        WalkMetrics metrics = restore();
        EXPECT_EQ(metrics.percent(), 0u);
        EXPECT_EQ(metrics.indexed_files(), 0u);
        // Silence and an unchanged file tell this path from the stale one, which logs and deletes.
        EXPECT_TRUE(capture.sink().lines().empty());
        EXPECT_EQ(read_file(path()), text);
    }
}

TEST_F(WalkMetricsTest, ReadsTheArrayFormAndSkipsUnknownKeys) {
    const std::string fresh = std::to_string(NOW - 10);
    // The total of 7 must be present for the record to parse, though restore does not use it. The
    // unknown key holds an array, to show that its type does not matter.
    const std::string cases[] = {
        "[64, 7, 321, " + fresh + "]",
        "{\"last_update_timestamp\": " + fresh +
            ", \"indexed_files\": 321, \"extra\": [1], \"total_files\": 7, \"percent\": 64}",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        write_file(path(), text);
        WalkMetrics metrics = restore();
        EXPECT_EQ(metrics.percent(), 64u);
        EXPECT_EQ(metrics.indexed_files(), 321u);
    }
}

TEST_F(WalkMetricsTest, SnapshotTotalDependsOnThePhaseOfThePass) {
    WalkMetrics metrics = restore();
    // Empty index, nothing seen yet.
    EXPECT_EQ(metrics.view(0), (WalkMatrix{.total_files = 0, .indexed_files = 0, .percent = 0}));

    metrics.add_indexed_files(10);
    metrics.root_inc_percent(2, 7);  // 50
    // Mid-walk the total is the indexed count, but the call still stores 5,000, which the
    // empty-index case further down depends on.
    EXPECT_EQ(metrics.view(5'000),
              (WalkMatrix{.total_files = 10, .indexed_files = 10, .percent = 50}));

    metrics.end_of_no_reindex();
    EXPECT_EQ(metrics.view(5'000),
              (WalkMatrix{.total_files = 5'000, .indexed_files = 10, .percent = 100}));
    // The index reads empty for a moment (cleared, reopening): the last count seen stands.
    metrics.reset_progress();
    EXPECT_EQ(metrics.view(0),
              (WalkMatrix{.total_files = 5'000, .indexed_files = 0, .percent = 0}));
    // The file never carries the snapshot's total.
    metrics.add_indexed_files(3);
    EXPECT_NE(read_file(path()).find("\"total_files\": 0,"), std::string::npos);
}

TEST_F(WalkMetricsTest, EveryTopLevelFolderSavesItsShare) {
    struct Case {
        uint32_t i, n, percent;
    };
    // 2 of 3 shows the rounding: 140 / 3 is 46, giving 76. 0 of 5 gives the bare base of 30.
    const Case cases[] = {{1, 4, 47}, {2, 3, 76}, {3, 3, 100}, {1, 1, 100}, {0, 5, 30}};
    // Info only, as in a normal run: the save does not depend on Debug logging.
    quarrix::ScopedLogCapture capture(quarrix::Level::Info);
    WalkMetrics metrics = restore();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.i << "/" << c.n);
        // Removed first, so that the file found afterwards must come from this very call.
        std::filesystem::remove(path());
        metrics.root_inc_percent(c.i, c.n);
        EXPECT_EQ(metrics.percent(), c.percent);
        // Fatal on failure, because the next line dereferences the parsed result.
        ASSERT_TRUE(std::filesystem::exists(path()));
        EXPECT_EQ(parse_progress(read_file(path()))->percent, c.percent);
    }
}

TEST_F(WalkMetricsTest, ResetAndEndDeleteTheFileQuietly) {
    // At Info the Debug line of root_inc_percent is not captured, so the check for no lines at the
    // end can hold.
    quarrix::ScopedLogCapture capture(quarrix::Level::Info);
    WalkMetrics metrics = restore();
    metrics.add_indexed_files(5);
    metrics.root_inc_percent(1, 2);
    metrics.reset_progress();
    EXPECT_EQ(metrics.percent(), 0u);
    EXPECT_EQ(metrics.indexed_files(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path()));

    metrics.add_indexed_files(5);
    metrics.end_of_no_reindex();
    EXPECT_EQ(metrics.percent(), 100u);
    // Unlike a reset, the end of a pass keeps the indexed count.
    EXPECT_EQ(metrics.indexed_files(), 5u);
    EXPECT_FALSE(std::filesystem::exists(path()));
    // Nothing left to delete: no line.
    metrics.clear_progress_file();
    EXPECT_TRUE(capture.sink().lines().empty());
}

bool percent_reaches(WalkMetrics& metrics, uint32_t at_least) {
    // A steady clock, so a change of the system time cannot shorten or stretch the ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (metrics.percent() < at_least) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST_F(WalkMetricsTest, TickerRunsAgainAfterAReset) {
    WalkMetrics metrics = restore();
    metrics.start_home();
    // The ticker raises the percentage before its first sleep, so this does not wait a full
    // second.
    ASSERT_TRUE(percent_reaches(metrics, 1));
    metrics.end_home();
    EXPECT_TRUE(std::filesystem::exists(path()));

    metrics.reset_progress();
    EXPECT_EQ(metrics.percent(), 0u);
    // Works only because the reset put a new flag in place: the one set by end_home would end the
    // loop before its first step.
    metrics.start_home();
    EXPECT_TRUE(percent_reaches(metrics, 1));
    metrics.end_home();
}

TEST_F(WalkMetricsTest, ConcurrentWritersNeverLeaveATornFile) {
    WalkMetrics metrics = restore();
    // The file must exist before the reader starts, since a missing one reads as empty text and
    // would fail to parse.
    metrics.save_progress();
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&] {
            for (int k = 0; k < 300; ++k) {
                metrics.add_indexed_files(1);
            }
        });
    }
    std::thread reader([&] {
        while (!done.load()) {
            const std::string text = read_file(path());
            // A fatal failure inside the lambda ends only the reader thread; the writers still
            // finish and are joined.
            ASSERT_TRUE(parse_progress(text).has_value()) << text;
        }
    });
    for (std::thread& writer : writers) {
        writer.join();
    }
    done.store(true);
    reader.join();
    // Two writers of 300 steps each. The last file holds the full 600 only because the counters
    // are read under the file lock; otherwise an older count could be written last.
    EXPECT_EQ(parse_progress(read_file(path()))->indexed_files, 600u);
}

}  // namespace
}  // namespace vorlix::walk_metrics
