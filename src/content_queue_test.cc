/*
 * Runs the queue against real SQLite files under the fixture's home: popping and removing by id
 * range, taking up leftover rows after a reopen, rolling back a failed push, stamping rows,
 * replacing a damaged file and surviving a killed writer. The fixture opens its queues with a
 * fixed clock, and tests that change or inspect the table from outside use a second SQLite
 * connection. An inner block around a queue stands for the life of a process, since its end closes
 * the database before the next open.
 */
#include "src/content_queue.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/common/log.h"

#include "src/test_home.h"
#include "src/test_queued_files.h"

namespace vorlix::content_queue {
namespace {

// A constant clock lets the created_at test compare against the literal 1700000123 in its SQL.
uint64_t fixed_now() {
    return 1'700'000'123;
}

std::vector<QueuedFile> files(size_t count, const std::string& prefix = "f") {
    return testing::queued_files(count, prefix);
}

class ContentQueueTest : public ::testing::Test {
  protected:
    std::string path() const { return home_.data_dir() + "/content_queue.db"; }
    ContentQueue open() {
        auto queue = ContentQueue::open(path(), &fixed_now);
        EXPECT_TRUE(queue.has_value()) << queue.error().message;
        return std::move(queue).value();
    }
    // A second connection, as another tool would open the file.
    void sql(const std::string& statement) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    testing::TempHome home_;
};

TEST_F(ContentQueueTest, PopsHandOutRowsInIdOrderAndKeepThemUntilRemoved) {
    ContentQueue queue = open();
    const std::vector<QueuedFile> queued = files(1'500);
    ASSERT_TRUE(queue.push_batch(queued).has_value());

    HandedOut first = queue.pop_batch(1'000).value();
    HandedOut second = queue.pop_batch(1'000).value();
    ASSERT_EQ(first.files.size(), 1'000u);
    ASSERT_EQ(second.files.size(), 500u);
    EXPECT_TRUE(std::equal(first.files.begin(), first.files.end(), queued.begin()));
    EXPECT_TRUE(std::equal(second.files.begin(), second.files.end(), queued.begin() + 1'000));
    // Handed out, not yet indexed: still on disk, but not handed out twice.
    EXPECT_EQ(queue.count().value(), 1'500u);
    EXPECT_TRUE(queue.pop_batch(1'000).value().files.empty());

    // The second batch goes first: a removal covers just its own id range, so the 1,000 rows
    // handed out earlier must survive it.
    ASSERT_TRUE(queue.remove_handed_out(second).has_value());
    EXPECT_EQ(queue.count().value(), 1'000u);
    ASSERT_TRUE(queue.remove_handed_out(first).has_value());
    EXPECT_EQ(queue.count().value(), 0u);

    // Rows pushed after the pops come next, and removing the old batches again touches none.
    ASSERT_TRUE(queue.push_batch(files(3, "later")).has_value());
    ASSERT_TRUE(queue.remove_handed_out(first).has_value());
    EXPECT_EQ(queue.pop_batch(1'000).value().files, files(3, "later"));
}

TEST_F(ContentQueueTest, RowsNotRemovedAreHandedOutAgainByTheNextProcess) {
    {
        ContentQueue queue = open();
        ASSERT_TRUE(queue.push_batch(files(10)).has_value());
        HandedOut taken = queue.pop_batch(4).value();
        ASSERT_TRUE(queue.remove_handed_out(taken).has_value());
        // These four rows are handed out but not removed, so they must come back after the reopen
        // together with the two not yet popped: ten less the four removed is six.
        ASSERT_EQ(queue.pop_batch(4).value().files.size(), 4u);  // the process ends here
    }
    ContentQueue next = open();
    const std::vector<QueuedFile> all = files(10);
    EXPECT_EQ(next.pop_batch(100).value().files,
              std::vector<QueuedFile>(all.begin() + 4, all.end()));
    // A queue from another open never removes this one's rows.
    ContentQueue other = open();
    EXPECT_TRUE(other.remove_handed_out(next.pop_batch(1).value()).has_value());
    EXPECT_EQ(other.count().value(), 6u);
}

TEST_F(ContentQueueTest, FailedInsertLeavesTheTableAsItWas) {
    {
        ContentQueue queue = open();
        ASSERT_TRUE(queue.push_batch(files(2, "before")).has_value());
    }
    // The trigger aborts the insert of one row of the batch, so push_batch fails inside its
    // transaction. The two earlier rows are already committed and must be all that remains.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON content_queue WHEN NEW.file_name = 'f2.txt' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ContentQueue queue = open();
    auto pushed = queue.push_batch(files(5));
    ASSERT_FALSE(pushed.has_value());
    EXPECT_NE(pushed.error().message.find("refused"), std::string::npos);
    EXPECT_EQ(queue.pop_batch(100).value().files, files(2, "before"));
}

TEST_F(ContentQueueTest, RowsCarryTheTimeOfTheirBatch) {
    {
        ContentQueue queue = open();
        ASSERT_TRUE(queue.push_batch(files(3)).has_value());
    }
    // sql() passes no row callback, so the count is stored in a table and read back below through
    // a prepared statement. It is 3 when each row of the batch carries the fixed clock's time.
    sql("CREATE TABLE seen AS SELECT COUNT(*) AS n FROM content_queue WHERE created_at = "
        "1700000123");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT n FROM seen", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 3);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(ContentQueueTest, DamagedFileIsReplacedByAnEmptyQueue) {
    // The first garbage has no SQLite header; the second begins with the valid 16-byte header
    // string, 15 characters and a NUL, followed by junk. The second round overwrites the database
    // that the first left behind.
    for (const std::string& garbage :
         {std::string(4096, 'x'),
          std::string("SQLite format 3") + std::string(1, '\0') + std::string(600, '\x7f')}) {
        SCOPED_TRACE(garbage.size());
        std::ofstream(path(), std::ios::binary) << garbage;
        std::ofstream(path() + "-wal", std::ios::binary) << "stale";
        quarrix::ScopedLogCapture capture;
        ContentQueue queue = open();
        EXPECT_EQ(queue.count().value(), 0u);
        ASSERT_TRUE(queue.push_batch(files(2)).has_value());
        EXPECT_EQ(queue.pop_batch(10).value().files.size(), 2u);
        bool logged = false;
        for (const auto& line : capture.sink().lines()) {
            logged |= line.level == quarrix::Level::Error && line.target == "vorlix::content_queue";
        }
        EXPECT_TRUE(logged);
    }
}

TEST_F(ContentQueueTest, KilledWriterLeavesWholeBatchesOnly) {
    constexpr size_t BATCH = 200;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        auto queue = ContentQueue::open(path(), &fixed_now);
        if (!queue.has_value()) {
            _exit(1);
        }
        // The child pushes until it is killed or a push fails, and a failure leaves through _exit,
        // so it never returns into gtest or runs the fixture's teardown.
        for (int round = 0;; ++round) {
            if (!queue.value().push_batch(files(BATCH)).has_value()) {
                _exit(2);
            }
            // After rounds 0, 1 and 2 three batches are committed, so the parent can count on at
            // least 600 rows.
            if (round == 2) {
                (void)!write(ready[1], "x", 1);
            }
        }
    }
    // With the parent's copy of the write end closed, read returns 0 if the child exits early,
    // instead of blocking forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    ContentQueue queue = open();
    const uint64_t count = queue.count().value();
    EXPECT_GE(count, 3 * BATCH);
    // The kill may land in the middle of a push; a total such as 700 would mean that part of a
    // batch was kept.
    EXPECT_EQ(count % BATCH, 0u) << count;
}

}  // namespace
}  // namespace vorlix::content_queue
