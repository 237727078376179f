/*
 * Tests the content queue's operations and the loop that drains it. Most tests run the loop over a
 * fake index that records its calls and can run a hook in the middle of a batch, which is how they
 * observe or replace the queue during indexing. The last group uses the process-wide store and
 * real text files. Queue, stop flag and store are shared by the whole process, so the fixture
 * clears the flag and opens a queue before each of its tests.
 */
#include "src/content_indexing.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/log.h"

#include "src/idx_store/idx_store.h"
#include "src/stop_flag.h"
#include "src/test_home.h"
#include "src/test_queued_files.h"
#include "src/test_store_queries.h"
#include "src/user_setting.h"

namespace vorlix::walk_exec {
namespace {

std::vector<QueuedFile> files(size_t count, const std::string& prefix = "f") {
    return testing::queued_files(count, prefix);
}

// Records what the content thread asks of the store, in order: "u<size>" and "c".
class FakeIndex final : public ContentIndex {
  public:
    void update_content_batch(std::span<const QueuedFile> batch) override {
        calls.push_back("u" + std::to_string(batch.size()));
        indexed.insert(indexed.end(), batch.begin(), batch.end());
        // Runs after the chunk is recorded but before its commit, the moment at which the rows
        // must still be queued.
        if (on_update) {
            on_update();
        }
    }
    void commit() override { calls.push_back("c"); }
    uint64_t num_docs() override { return indexed.size(); }

    std::vector<std::string> calls;
    std::vector<QueuedFile> indexed;
    std::function<void()> on_update;
};

// Takes the queue lock itself; calling it from `on_update` therefore also relies on the loop
// having released that lock while it indexes.
uint64_t queued() {
    auto slot = CONTENT_QUEUE->lock("test");
    return slot->has_value() ? (*slot)->count().value() : 0;
}

bool logged(const quarrix::ScopedLogCapture& capture, quarrix::Level level, std::string_view text) {
    return capture.sink().contains(level, text);
}

// Drops the start delay and the pause between batches, which would otherwise cost over five
// seconds per run.
constexpr LoopTiming NO_WAIT{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

// `home_` is constructed before `SetUp` opens the queue, and opening replaces whatever queue the
// previous test left in the process-wide slot.
class ContentIndexingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        (*SHOULD_STOP_INDEXING)->store(false);
        init_content_queue();
    }
    testing::TempHome home_;
};

TEST(IndexContentBatch, ChunksOfFiftyWithACommitEveryTwoHundredAndAtTheEnd) {
    struct Case {
        size_t files;
        std::vector<std::string> calls;
    };
    std::vector<std::string> thousand;
    // 1,000 files make five blocks of four chunks, each closed by a commit. The extra commit after
    // the loop is the unconditional one at the end, so the list finishes with two in a row.
    for (int block = 0; block < 5; ++block) {
        thousand.insert(thousand.end(), {"u50", "u50", "u50", "u50", "c"});
    }
    thousand.push_back("c");
    const Case cases[] = {
        {0, {"c"}},
        {49, {"u49", "c"}},
        {120, {"u50", "u50", "u20", "c"}},
        {250, {"u50", "u50", "u50", "u50", "c", "u50", "c"}},
        {1'000, thousand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        FakeIndex index;
        const std::vector<QueuedFile> batch = files(c.files);
        index_content_batch(index, batch);
        EXPECT_EQ(index.calls, c.calls);
        // Chunking must neither drop, repeat nor reorder files.
        EXPECT_EQ(index.indexed, batch);
    }
}

TEST_F(ContentIndexingTest, DrainsTheQueueKeepingRowsUntilTheirCommit) {
    // More than one pop can return, so the loop needs two batches: 1,000 files, then 500.
    const std::vector<QueuedFile> all = files(1'500);
    enqueue_files_for_content_indexing(all);
    FakeIndex index;
    std::vector<uint64_t> queued_while_indexing;
    // Called once per chunk: 20 times during the first batch, when all 1,500 rows should remain,
    // and 10 times during the second, when 500 should.
    index.on_update = [&] { queued_while_indexing.push_back(queued()); };
    quarrix::ScopedLogCapture capture;
    content_indexing_loop(index, NO_WAIT);

    EXPECT_EQ(index.indexed, all);
    EXPECT_EQ(queued(), 0u);
    // The first batch's rows are all on disk while it is indexed; then only the second's.
    EXPECT_EQ(queued_while_indexing.front(), 1'500u);
    EXPECT_EQ(queued_while_indexing.back(), 500u);
    EXPECT_TRUE(logged(capture, quarrix::Level::Info, "📊 队列中待处理文件数: 1500"));
    EXPECT_TRUE(
        logged(capture, quarrix::Level::Info, "📊 内容索引进度: 已完成 1000，剩余 500 个文件"));
    EXPECT_TRUE(
        logged(capture, quarrix::Level::Info, "📊 内容索引进度: 已完成 1500，剩余 0 个文件"));
    EXPECT_TRUE(logged(capture, quarrix::Level::Info, "✅ 内容索引队列已全部处理完成"));
    const auto lines = capture.sink().lines();
    // `rfind` with position 0 is a prefix test; the elapsed time and rate after the prefix differ
    // from run to run.
    EXPECT_EQ(lines.back().message.rfind("✅ 内容索引处理完成: 1500 个文件，耗时 ", 0), 0u)
        << lines.back().message;
}

// The stop is requested during the first chunk, yet the other 19 chunks of that batch still run,
// because the loop reads the flag only between batches. That leaves 1500 - 1000 = 500 rows queued.
TEST_F(ContentIndexingTest, StopDuringABatchLetsItFinishAndLeavesTheRest) {
    enqueue_files_for_content_indexing(files(1'500));
    FakeIndex index;
    index.on_update = [] {
        // The hook runs for every chunk, but the request should be made once.
        if ((*SHOULD_STOP_INDEXING)->load() == false) {
            request_stop_indexing();
        }
    };
    quarrix::ScopedLogCapture capture;
    content_indexing_loop(index, NO_WAIT);
    (*SHOULD_STOP_INDEXING)->store(false);

    EXPECT_EQ(index.indexed.size(), 1'000u);
    EXPECT_EQ(queued(), 500u);
    std::vector<std::string> tail;
    for (const auto& line : capture.sink().lines()) {
        tail.push_back(line.message);
    }
    ASSERT_GE(tail.size(), 2u);
    // The loop leaves through `break`, so the summary line still follows the stop message and this
    // one is second to last.
    EXPECT_EQ(tail[tail.size() - 2],
              "⚠️ 内容索引处理被停止，已处理 1000 个文件");
    EXPECT_EQ(tail.back().rfind("✅ 内容索引处理完成: 1000 个文件", 0), 0u) << tail.back();
}

TEST_F(ContentIndexingTest, EmptyQueueEndsAtOnceWithoutACompletionLine) {
    FakeIndex index;
    quarrix::ScopedLogCapture capture;
    content_indexing_loop(index, NO_WAIT);
    EXPECT_TRUE(index.calls.empty());
    std::vector<std::string> messages;
    for (const auto& line : capture.sink().lines()) {
        messages.push_back(line.message);
    }
    // The full list is compared, which proves that the early return skips the closing summary.
    EXPECT_EQ(
        messages,
        (std::vector<std::string>{
            "🚀 开始从队列中处理内容索引...",
            "📊 队列中待处理文件数: 0",
            "⚠️ 队列为空，可能所有文件已被排除或没有文件需要索引内容",
        }));
}

// The replacement database numbers its rows from 1 again, so the three new rows fall inside the id
// range of the ten old ones. Only the queue serial keeps the finished old batch from deleting
// them.
TEST_F(ContentIndexingTest, QueueReplacedWhileIndexingLosesNoNewRows) {
    enqueue_files_for_content_indexing(files(10));
    FakeIndex index;
    bool replaced = false;
    index.on_update = [&] {
        // The hook fires again when the three new files are indexed; without the flag it would
        // reset the queue each time and the loop would not end.
        if (!replaced) {
            replaced = true;
            reset_content_queue();
            enqueue_files_for_content_indexing(files(3, "new"));
        }
    };
    content_indexing_loop(index, NO_WAIT);
    // The old batch is finished first, then the same loop carries on with the new queue.
    std::vector<QueuedFile> expected = files(10);
    for (const QueuedFile& file : files(3, "new")) {
        expected.push_back(file);
    }
    EXPECT_EQ(index.indexed, expected);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(ContentIndexingTest, EnqueueingLogsOnlyRealBatches) {
    quarrix::ScopedLogCapture capture;
    enqueue_files_for_content_indexing({});
    EXPECT_TRUE(capture.sink().lines().empty());
    enqueue_files_for_content_indexing(files(2));
    EXPECT_TRUE(logged(capture, quarrix::Level::Info, "✅ 成功添加 2 个文件到内容索引队列"));
    EXPECT_EQ(queued(), 2u);
}

TEST_F(ContentIndexingTest, EnqueueWithoutAQueueOpensOneFirst) {
    // The temporary guard is released at the end of this statement, so the enqueue below can take
    // the lock.
    CONTENT_QUEUE->lock("test")->reset();
    quarrix::ScopedLogCapture capture;
    enqueue_files_for_content_indexing(files(2));
    EXPECT_TRUE(
        logged(capture, quarrix::Level::Error, "❌ 内容索引队列未初始化！尝试重新初始化..."));
    EXPECT_TRUE(logged(capture, quarrix::Level::Info, "✅ 重新初始化后成功添加 2 个文件"));
    EXPECT_EQ(queued(), 2u);
}

// The database cannot be opened here, so the retry leaves the slot empty and the enqueue returns
// after logging, without a push.
TEST_F(ContentIndexingTest, UnopenableQueueDropsTheBatchWithErrors) {
    CONTENT_QUEUE->lock("test")->reset();
    std::filesystem::remove_all(std::filesystem::path(content_queue_path()).parent_path());
    // A folder where the database file should be.
    std::filesystem::create_directories(content_queue_path());
    quarrix::ScopedLogCapture capture;
    enqueue_files_for_content_indexing(files(2));
    EXPECT_TRUE(logged(capture, quarrix::Level::Error,
                       "❌ 重新初始化内容索引队列失败，文件将不会被加入队列"));
    EXPECT_FALSE(CONTENT_QUEUE->lock("test")->has_value());
}

// Covers a reset with a database file on disk and one without. The deletion message may appear
// only in the first case.
TEST_F(ContentIndexingTest, ResetStartsAnEmptyQueueAndNamesOnlyRealDeletions) {
    enqueue_files_for_content_indexing(files(4));
    {
        quarrix::ScopedLogCapture capture;
        reset_content_queue();
        EXPECT_TRUE(logged(capture, quarrix::Level::Info, "✅ 已删除旧的队列数据库"));
        EXPECT_EQ(queued(), 0u);
    }
    // The connection is closed before the file is removed, so the second reset finds neither a
    // queue nor a file.
    CONTENT_QUEUE->lock("test")->reset();
    std::filesystem::remove(content_queue_path());
    quarrix::ScopedLogCapture capture;
    reset_content_queue();
    for (const auto& line : capture.sink().lines()) {
        // The searched word occurs in both the success and the failure message of the deletion, so
        // its absence rules out both.
        EXPECT_EQ(line.message.find("删除"), std::string::npos) << line.message;
    }
    EXPECT_TRUE(logged(capture, quarrix::Level::Info, "✅ 内容索引队列初始化成功"));
    EXPECT_EQ(queued(), 0u);
}

TEST_F(ContentIndexingTest, LeftoverRowsAreReportedAtTheNextStart) {
    enqueue_files_for_content_indexing(files(7));
    quarrix::ScopedLogCapture capture;
    // Opening the same path again stands in for a restart: the seven rows are counted through a
    // new connection, so they must have reached the database.
    init_content_queue();
    EXPECT_TRUE(logged(capture, quarrix::Level::Info, "发现未完成的内容索引队列，剩余 7 个文件"));
}

// The content thread over the process-wide store: text files whose names were indexed by a
// walk, then their contents by the thread.
class StoreContentTest : public ContentIndexingTest {
  protected:
    // Writes numbered text files and commits their names to the store, as a walk would. The
    // returned rows are not queued yet; each test enqueues them itself, after changing any
    // settings it needs.
    std::vector<QueuedFile> write_text_files(size_t count, std::string_view text) {
        const std::filesystem::path folder = std::filesystem::path(home_.home()) / "notes";
        std::filesystem::create_directories(folder);
        std::vector<QueuedFile> out;
        std::vector<idx_store::FileEntry> names;
        for (size_t i = 0; i < count; ++i) {
            const std::string name = "note" + std::to_string(i) + ".txt";
            const std::string path = (folder / name).string();
            std::ofstream(path) << text << " " << i;
            out.push_back(QueuedFile{path, "txt", name});
            names.push_back(idx_store::FileEntry{name, path, false, "txt"});
        }
        testing::process_store().add_batch_fast(names);
        testing::process_store().commit();
        return out;
    }
};

TEST_F(StoreContentTest, QueuedTextFilesBecomeFindableByTheirContent) {
    idx_store::indexing::IS_FULL_INDEXING.store(false);
    const std::vector<QueuedFile> queued_files = write_text_files(120, "quokka harbour");
    enqueue_files_for_content_indexing(queued_files);
    content_indexing_loop(NO_WAIT);

    idx_store::IdxStore& store = testing::process_store();
    std::vector<std::string> found = testing::content_matches(store, "quokka");
    // Both lists are sorted, so the comparison does not depend on the order in which the store
    // returns matches.
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected;
    for (const QueuedFile& file : queued_files) {
        expected.push_back(file.path);
        // The content replaced the name-only record.
        EXPECT_EQ(testing::records_of(store, file.path), 1u) << file.path;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(StoreContentTest, WithTheContentSwitchOffNoTextIsIndexed) {
    idx_store::indexing::IS_FULL_INDEXING.store(false);
    const std::vector<QueuedFile> queued_files = write_text_files(20, "quokka harbour");
    // Switched off after the names are stored and before the loop runs, so only the content step
    // is affected.
    user_setting::USER_SETTING->write("test")->index_file_content = false;
    enqueue_files_for_content_indexing(queued_files);
    content_indexing_loop(NO_WAIT);

    idx_store::IdxStore& store = testing::process_store();
    EXPECT_TRUE(testing::content_matches(store, "quokka").empty());
    // One record per file remains: the files stay known, though their text is not searchable.
    EXPECT_EQ(store.num_docs(), 20u);
    // The files still leave the queue.
    EXPECT_EQ(queued(), 0u);
}

}  // namespace
}  // namespace vorlix::walk_exec
