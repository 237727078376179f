/*
 * Drives FsWatcher against real files in a temporary home and compares what the store holds
 * afterwards. The fixture runs the watcher on its own thread with a real store passed through the
 * seams, and its callback notes each handled path in a list guarded by a mutex. A test changes
 * files, calls settle() to wait until the watcher has caught up and the store is committed, and
 * only then reads records. The last test uses no fixture: it calls start() directly on a missing
 * folder and reads the captured log.
 */
#include "src/fs_watcher.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/common/log.h"
#include "engine/directory/test_temp_folder.h"

#include "src/idx_store/idx_store.h"
#include "src/idx_store/test_records.h"
#include "src/test_home.h"
#include "src/user_setting.h"

namespace vorlix::fs_watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using idx_store::testing::contents_of;

// The temporary stream is closed at the end of the statement, so the text is written out before
// the function returns. An existing file is truncated first.
void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The watcher over a temporary HOME, with a real store in its data folder, on a thread that
// ends with the fixture.
class WatcherTest : public ::testing::Test {
  protected:
    // Returns only after the watcher reports that watching has begun; a change made earlier might
    // raise no event, and settle() would then wait in vain.
    void SetUp() override {
        auto store = idx_store::IdxStore::create(home_.data_dir() + "/vorlixcachedata/idx");
        ASSERT_TRUE(store.has_value());
        store_ = std::move(store).value();
        std::promise<void> watching;
        WatchSeams seams;
        seams.store = store_.get();
        seams.on_watching = [&watching] { watching.set_value(); };
        // Runs on the watcher thread while the test thread reads the same list, hence the lock.
        seams.on_handled = [this](const std::string& path, Handled handled) {
            std::lock_guard lock(mutex_);
            handled_.emplace_back(path, handled);
            changed_.notify_all();
        };
        auto began = watching.get_future();
        // The thread keeps its own copy of the seams, since the local one ends with SetUp. The
        // stop token is the jthread's own, so destroying the thread also ends the watch.
        thread_ = std::jthread(
            [this, seams](std::stop_token stop) { FsWatcher(home_.home()).start(seams, stop); });
        ASSERT_EQ(began.wait_for(10s), std::future_status::ready);
    }

    fs::path root() const { return home_.home(); }

    // Events come in order: once a fresh marker file has been handled, so has every change
    // made before it. Then the store is committed so that the records can be read.
    void settle() {
        // A new number for each call, so that a second settle() waits for marker-1 and is not
        // satisfied by the event already noted for marker-0.
        const fs::path marker = root() / fmt::format("marker-{}", markers_++);
        write_file(marker, "");
        std::unique_lock lock(mutex_);
        // The predicate is tested under the lock before any waiting, so a marker handled before
        // this point is still found.
        ASSERT_TRUE(changed_.wait_for(
            lock, 10s,
            [&] {
                return std::any_of(handled_.begin(), handled_.end(), [&](const auto& entry) {
                    return entry.first == marker.string();
                });
            }))
            << "no event for " << marker;
        // Released before the commit so that the watcher thread can go on noting events meanwhile.
        lock.unlock();
        store_->commit();
    }

    // The outcomes for one path in the order they were handled. A single change may raise several
    // events, so tests check the values and not how many there are.
    std::vector<Handled> handled_for(const fs::path& path) {
        std::lock_guard lock(mutex_);
        std::vector<Handled> out;
        for (const auto& [seen, handled] : handled_) {
            if (seen == path.string()) {
                out.push_back(handled);
            }
        }
        return out;
    }

    std::vector<std::string> contents(const fs::path& path) {
        return contents_of(*store_, path.string());
    }

    testing::TempHome home_;
    std::unique_ptr<idx_store::IdxStore> store_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, Handled>> handled_;
    int markers_ = 0;
    // Declared last and so destroyed first: the thread is stopped and joined while the list, the
    // mutex, the store and the home it uses still exist.
    std::jthread thread_;
};

TEST_F(WatcherTest, CreatedModifiedAndRemovedFilesKeepOneCurrentRecord) {
    // A full walk running beside the watcher must not leave a second record of a changed file.
    idx_store::indexing::IS_FULL_INDEXING = true;
    const fs::path file = root() / "note.txt";
    write_file(file, "first words");
    settle();
    EXPECT_EQ(contents(file), std::vector<std::string>{"first words"});
    // Writing the same path again leads to another add; the one-element list expected below shows
    // that it replaced the first record.
    write_file(file, "second words");
    settle();
    EXPECT_EQ(contents(file), std::vector<std::string>{"second words"});
    fs::remove(file);
    settle();
    EXPECT_TRUE(contents(file).empty());
}

TEST_F(WatcherTest, ASafeSaveKeepsOneRecordWithTheNewText) {
    const fs::path file = root() / "draft.txt";
    const fs::path temporary = root() / "draft.txt.tmp";
    write_file(file, "old text");
    settle();
    write_file(temporary, "new text");
    // Events for both names may be read after the rename. handle_path() looks at the disk, so the
    // target is added with its new text and the temporary name, now gone, is deleted.
    fs::rename(temporary, file);
    settle();
    EXPECT_EQ(contents(file), std::vector<std::string>{"new text"});
    EXPECT_TRUE(contents(temporary).empty());
}

TEST_F(WatcherTest, ARenameDropsTheOldNameAndFindsTheNewOne) {
    const fs::path before = root() / "before.txt";
    const fs::path after = root() / "after.txt";
    write_file(before, "moved text");
    settle();
    fs::rename(before, after);
    settle();
    EXPECT_TRUE(contents(before).empty());
    EXPECT_EQ(contents(after), std::vector<std::string>{"moved text"});
}

// The two paths meet different rules of own_file(): the log file is recognised by the data
// folder's prefix, while the cache file already matches by the folder name in its path.
TEST_F(WatcherTest, FilesOfTheDataFolderAreNeverIndexed) {
    const fs::path log = fs::path(home_.data_dir()) / "log" / "2026-01-01.log";
    const fs::path cache = fs::path(home_.data_dir()) / "vorlixcachedata" / "extra.txt";
    fs::create_directories(log.parent_path());
    write_file(log, "a log line");
    write_file(cache, "cache text");
    settle();
    for (const fs::path& path : {log, cache}) {
        SCOPED_TRACE(path.string());
        EXPECT_TRUE(contents(path).empty());
        for (Handled handled : handled_for(path)) {
            EXPECT_EQ(handled, Handled::Ignored);
        }
    }
}

TEST_F(WatcherTest, AnExcludedPathIsIgnored) {
    // Set before the file exists, because the patterns are consulted as each event is handled.
    user_setting::USER_SETTING->write("test")->exclude_index_path = {"private/"};
    const fs::path file = root() / "private" / "secret.txt";
    fs::create_directories(file.parent_path());
    write_file(file, "hidden");
    settle();
    EXPECT_TRUE(contents(file).empty());
    // Without this the loop below would also pass when no event had arrived at all.
    EXPECT_FALSE(handled_for(file).empty());
    for (Handled handled : handled_for(file)) {
        EXPECT_EQ(handled, Handled::Ignored);
    }
    // The setting is shared by the whole process, so the defaults are put back for the tests that
    // follow.
    user_setting::USER_SETTING->write("test")->exclude_index_path =
        user_setting::UserSetting::default_exclude_index_path();
}

TEST_F(WatcherTest, APathThatIsNotUtf8IsSkippedWithAWarning) {
    quarrix::ScopedLogCapture log(quarrix::Level::Warn);
    // The byte 0xFF never occurs in UTF-8. Such an event is dropped before on_handled is called,
    // which leaves the warning as its only trace; there the byte appears as U+FFFD.
    const fs::path file = root() / "bad\xFFname.txt";
    write_file(file, "text");
    settle();
    EXPECT_TRUE(contents(file).empty());
    bool warned = false;
    for (const auto& line : log.sink().lines()) {
        warned |= line.level == quarrix::Level::Warn &&
                  line.message.find("bad\xEF\xBF\xBDname.txt") != std::string::npos;
    }
    EXPECT_TRUE(warned);
}

TEST(FsWatcher, ARootThatCannotBeWatchedLogsWhyAndReturns) {
    testing::TempHome home;
    auto store = idx_store::IdxStore::create(home.data_dir() + "/vorlixcachedata/idx");
    ASSERT_TRUE(store.has_value());
    // Captures from Info upwards, so that the missing "fs watcher started" line checked at the end
    // really means it was not logged.
    quarrix::ScopedLogCapture log(quarrix::Level::Info);
    const std::string missing = home.home() + "/missing";
    WatchSeams seams;
    seams.store = store->get();
    // Runs on the test's own thread: a failed watch_recursive() makes start() return instead of
    // entering its receive loop.
    FsWatcher(missing).start(seams, std::stop_token{});
    const auto lines = log.sink().lines();
    // The first line naming the folder has to be the one with the reason, which start() logs
    // before the general "watch ... err" line.
    auto at = std::find_if(lines.begin(), lines.end(), [&](const auto& line) {
        return line.target == "vorlix::fs_watcher" &&
               line.message.find(missing) != std::string::npos;
    });
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(at->level, quarrix::Level::Error);
    EXPECT_NE(at->message.find("No such file"), std::string::npos) << at->message;
    EXPECT_TRUE(log.sink().contains(quarrix::Level::Error, fmt::format("watch {} err ", missing)));
    EXPECT_FALSE(log.sink().contains(quarrix::Level::Info, "fs watcher started"));
}

}  // namespace
}  // namespace vorlix::fs_watcher
