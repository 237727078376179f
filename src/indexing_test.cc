// The runs use the process-wide store, key-value store and progress, made on first use in the
// data folder of the HOME of that moment: every test runs in a process of its own (ctest).
#include "src/indexing.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "engine/common/log.h"
#include "engine/directory/test_temp_folder.h"

#include "src/idx_store/idx_store.h"
#include "src/idx_store/test_records.h"
#include "src/kv_store.h"
#include "src/stop_flag.h"
#include "src/test_home.h"
#include "src/walk_exec.h"
#include "src/walk_metrics.h"

namespace vorlix::indexing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarrix::Level;

constexpr uint64_t NOW = 1'800'000'000;
// 30 * 86'400 seconds, the same limit that full_pass_needed() applies; its own constant is local
// to indexing.cc.
constexpr uint64_t DAYS_30 = 2'592'000;

// Stands in for the clock in RunSeams, so that a time stored by a run can be compared exactly.
uint64_t fixed_now() {
    return NOW;
}

// Makes missing parent folders. The stream is a temporary, closed at the end of its statement, so
// the text is in the file when this returns.
void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Keeps the lines and lets a test wait for one; `trigger`, when set, runs on the logging
// thread at the first line holding its text.
class WaitingLog final : public quarrix::LogSink {
  public:
    bool enabled(Level level, std::string_view) const override { return level <= Level::Info; }
    void write(const quarrix::LogRecord& record) override {
        // The action is taken out under the lock but run after it is released: one that logs or
        // calls on_line() would otherwise lock `mutex_` a second time. The exchange also makes it
        // run once only.
        std::function<void()> fire;
        {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(record.message);
            // The trigger looks for its text anywhere in the line, while wait_for() and index()
            // compare whole lines.
            if (trigger_ &&
                std::string_view(record.message).find(trigger_text_) != std::string_view::npos) {
                fire = std::exchange(trigger_, nullptr);
            }
        }
        if (fire) {
            // Runs before write() returns, so the code that logged the line goes no further until
            // the action is done. Two tests rely on this to act at an exact point of a run.
            fire();
        }
        changed_.notify_all();
    }
    // Holds one trigger at a time; a second call replaces one that has not fired yet.
    void on_line(std::string text, std::function<void()> action) {
        std::lock_guard lock(mutex_);
        trigger_text_ = std::move(text);
        trigger_ = std::move(action);
    }
    // Searches from the first line kept, so a line logged before the call counts as well.
    bool wait_for(std::string_view text, std::chrono::seconds limit = 30s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return index_locked(text, 0) >= 0; });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The position of the first line equal to `text` at or after `from`; -1 when none.
    long index(std::string_view text, long from = 0) {
        std::lock_guard lock(mutex_);
        return index_locked(text, from);
    }
    long last_index(std::string_view text) {
        std::lock_guard lock(mutex_);
        for (long at = static_cast<long>(lines_.size()) - 1; at >= 0; --at) {
            if (lines_[at] == text) {
                return at;
            }
        }
        return -1;
    }
    bool has(std::string_view text) { return index(text) >= 0; }
    // Compares beginnings only, for lines that end in a path and a system error message.
    size_t count_starting(std::string_view prefix) {
        std::lock_guard lock(mutex_);
        return std::count_if(lines_.begin(), lines_.end(),
                             [&](const std::string& line) { return line.starts_with(prefix); });
    }

  private:
    // The caller holds `mutex_`. The predicate in wait_for() runs with the lock held, so it has to
    // use this one and not index().
    long index_locked(std::string_view text, long from) const {
        for (long at = from; at < static_cast<long>(lines_.size()); ++at) {
            if (lines_[at] == text) {
                return at;
            }
        }
        return -1;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string trigger_text_;
    std::function<void()> trigger_;
};

// Sets or clears the immutable attribute, which keeps even root from deleting what is inside.
bool set_immutable(const std::string& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // The present flags are read first so that the folder's other attributes survive. If reading
    // fails, nothing is written, since `flags` would still be 0 and would wipe them.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Keeps events in order of arrival. The lock is needed because a reindex sends its first two
// events from the calling thread and the last from the thread it starts.
class RecordingSink final : public event_sink::EventSink {
  public:
    void emit(std::string_view event, const event_sink::Payload& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(event, payload.message);
        changed_.notify_all();
    }
    // Returns at once when the event has already come, so a test may call it late; false after 30
    // seconds without it.
    bool wait_for(std::string_view event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] {
            return std::any_of(events_.begin(), events_.end(),
                               [&](const auto& seen) { return seen.first == event; });
        });
    }
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// A temporary HOME and top folder, the walk pointed at them, and the watcher at the top
// folder, reporting what it handles.
class IndexingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(top() / "docs" / "a.txt", "alpha text");
        write_file(top() / "b.txt", "beta text");
        walk_exec::WalkConfig config;
        config.top_folder = top().string();
        config.home_folder = home_.home();
        // The data folder lies under the test's HOME: kept out as the Library folder is.
        config.home_list = std::vector<std::string>{home_.home() + "/Library"};
        config.root_list = std::vector<std::string>{};
        config.content_timing = walk_exec::LoopTiming{0ms, 10ms};
        walk_exec::set_walk_config(config);
        log_ = std::make_shared<WaitingLog>();
        quarrix::set_log_sink(log_);
        seams_.watch_root = top().string();
        // The runs store this time as "last_index_ts", which lets the tests tell a newly written
        // time from an older one.
        seams_.now = &fixed_now;
        // The watcher thread outlives the test: what it reports to must too.
        seams_.watch.on_watching = [seen = seen_] {
            std::lock_guard lock(seen->mutex);
            seen->watching = true;
            seen->changed.notify_all();
        };
        seams_.watch.on_handled = [seen = seen_](const std::string& path,
                                                 fs_watcher::Handled handled) {
            std::lock_guard lock(seen->mutex);
            seen->handled.emplace_back(path, handled);
            seen->changed.notify_all();
        };
    }
    void TearDown() override {
        // A content thread still committing when the process ends would be cut off inside
        // the writer, with threads it started and never joined.
        EXPECT_TRUE(walk_exec::wait_until_no_pass_runs(30s));
        // Taken away only after the wait, so that the last lines of a running pass still reach
        // `log_`.
        quarrix::set_log_sink(nullptr);
    }

    fs::path top() const { return top_.path(); }
    idx_store::IdxStore& store() { return *idx_store::IDX_STORE->value(); }
    kv_store::KvStore& conf() { return *kv_store::CONF_STORE; }
    // Commits first, so that records still pending in the writer are found. The tests use the size
    // of the result as the number of records at the path, and compare the strings only where the
    // text itself matters.
    std::vector<std::string> contents(const fs::path& path) {
        store().commit();
        return idx_store::testing::contents_of(store(), path.string());
    }
    bool wait_watching() {
        std::unique_lock lock(seen_->mutex);
        return seen_->changed.wait_for(lock, 30s, [&] { return seen_->watching; });
    }
    // Both the path and the kind must match in one report; the same path handled in another way
    // does not end the wait.
    bool wait_handled(const fs::path& path, fs_watcher::Handled expected) {
        std::unique_lock lock(seen_->mutex);
        return seen_->changed.wait_for(lock, 30s, [&] {
            return std::any_of(seen_->handled.begin(), seen_->handled.end(),
                               [&](const auto& entry) {
                                   return entry.first == path.string() && entry.second == expected;
                               });
        });
    }
    // Writes the walk's mark for the home folder and for each entry now directly under the top
    // folder, which leaves a walk nothing to do. Files must exist before the call, as later ones
    // get no mark, and a clearing removes the marks again.
    void mark_every_root() {
        conf().put_str("walk:stat:" + home_.home(), "1");
        for (const auto& entry : fs::directory_iterator(top())) {
            conf().put_str("walk:stat:" + entry.path().string(), "1");
        }
    }

    // Declared first, so the temporary HOME is made before the other members and destroyed after
    // them.
    testing::TempHome home_;
    quarrix::TestTempFolder top_;
    std::shared_ptr<WaitingLog> log_;
    // Written by the watcher thread and read by the test, both under `mutex`. `watching` is not
    // reset, so it tells of the first start only.
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        bool watching = false;
        std::vector<std::pair<std::string, fs_watcher::Handled>> handled;
    };
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
    RunSeams seams_;
};

TEST_F(IndexingTest, AFreshDataFolderIsClearedWalkedAndThenWatched) {
    // Clearing and walking happen on this thread, so the lines and the stored state can be checked
    // as soon as it returns. With no "version" stored the run clears, which leaves no time either
    // and makes a full pass due.
    do_run(seams_);
    for (const char* line :
         {"housekeeping...", "no need to reindex", "init version 0.6.1", "need reindex: true",
          "开始全量索引...", "walk exec done", "start fs watch"}) {
        EXPECT_TRUE(log_->has(line)) << line;
    }
    // Both lines were found above, so the -1 for a missing line cannot decide this comparison.
    EXPECT_LT(log_->index("init version 0.6.1"), log_->index("need reindex: true"));
    EXPECT_EQ(conf().get_str("version"), "0.6.1");
    EXPECT_EQ(conf().get_str("last_index_ts"), std::to_string(NOW));
    EXPECT_EQ(contents(top() / "b.txt").size(), 1u);
    EXPECT_EQ(contents(top() / "docs" / "a.txt").size(), 1u);
    EXPECT_EQ(walk_metrics::WALK_METRICS->write("test")->percent(), 100u);
    EXPECT_FALSE(idx_store::indexing::IS_FULL_INDEXING);

    // A file written before the watch is in place might raise no event, so the writing waits for
    // it.
    ASSERT_TRUE(wait_watching());
    const fs::path later = top() / "later.txt";
    write_file(later, "gamma text");
    // Events come in order: once this one is handled, so is every event of the file above.
    const fs::path marker = top() / "marker";
    write_file(marker, "");
    ASSERT_TRUE(wait_handled(marker, fs_watcher::Handled::Added));
    EXPECT_EQ(contents(later), std::vector<std::string>{"gamma text"});
}

TEST_F(IndexingTest, AReindexSignOrAnotherVersionClearsTheCachedState) {
    const struct {
        std::string key;
        std::string value;
        std::string line;
    } cases[] = {{"reindex", "1", "detect reindex sign"},
                 {"version", "0.5.0", "clean old version cachedata"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Set first so that in the "reindex" case the sign alone can cause the clearing; the
        // "version" case overwrites it on the next line.
        conf().put_str("version", "0.6.1");
        conf().put_str(c.key, c.value);
        // A path outside the folders walked here: no walk writes this key again, so its absence
        // shows that the store was emptied.
        conf().put_str("walk:stat:/elsewhere", "1");
        conf().put_str("last_index_ts", std::to_string(NOW));
        do_run(seams_);
        EXPECT_TRUE(log_->has(c.line));
        // A sign that outlived the run would clear the index again at each start.
        EXPECT_EQ(conf().get_str("reindex"), std::nullopt);
        EXPECT_EQ(conf().get_str("walk:stat:/elsewhere"), std::nullopt);
        EXPECT_EQ(conf().get_str("version"), "0.6.1");
        // The clearing removed the time too, so the run walked.
        EXPECT_EQ(contents(top() / "b.txt").size(), 1u);
    }
}

// Needs no fixture, since the decision depends on its two arguments alone.
TEST(IndexingTimeTest, AStoredTimeOlderThan30DaysOrUnreadableCallsForAFullPass) {
    // An age of exactly 2'592'000 seconds is still recent, and one more is too old. NOW + 1 wraps
    // round to the largest 64-bit value, so it counts as old. 18446744073709551615 still parses
    // and wraps to an age of NOW + 1 seconds; the next number overflows and is unreadable. A lone
    // "+" leaves no digits.
    const struct {
        std::optional<std::string> stored;
        bool full;
    } cases[] = {
        {std::nullopt, true},
        {std::to_string(NOW - DAYS_30), false},
        {"+" + std::to_string(NOW - DAYS_30), false},
        {std::to_string(NOW - DAYS_30 - 1), true},
        {std::to_string(NOW), false},
        {std::to_string(NOW + 1), true},
        {"12ab", true},
        {"", true},
        {"+", true},
        {"-5", true},
        {"18446744073709551615", true},
        {"18446744073709551616", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        EXPECT_EQ(full_pass_needed(c.stored, NOW), c.full);
    }
}

TEST_F(IndexingTest, ARecentPassIsNotRepeatedUnlessItsProgressWasCutOff) {
    // The current version keeps do_run() from clearing, which would remove the stored time and
    // force a full pass.
    conf().put_str("version", "0.6.1");
    // Only 1 to 99 percent counts as cut off: 0 is taken as nothing begun and 100 as finished, so
    // neither walks.
    const struct {
        uint32_t percent;
        bool walks;
    } cases[] = {{40, true}, {0, false}, {100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        // The oldest time that still counts as recent. It differs from NOW, so the check below can
        // see whether the run stored a new one.
        conf().put_str("last_index_ts", std::to_string(NOW - DAYS_30));
        {
            // The block gives the metrics back before do_run(), which takes them for writing
            // itself.
            auto metrics = walk_metrics::WALK_METRICS->write("test");
            metrics->reset_progress();
            metrics->add_indexed_files(5);
            if (c.percent == 40) {
                metrics->root_inc_percent(1, 7);
            } else if (c.percent == 100) {
                metrics->end_of_no_reindex();
            }
        }
        // The three cases share one log, so each looks only at the lines written after this point.
        const long from = static_cast<long>(log_->lines().size());
        do_run(seams_);
        EXPECT_GE(log_->index("need reindex: false", from), 0);
        EXPECT_GE(log_->index(fmt::format("当前索引进度: {}%, 已索引文件: 5", c.percent), from), 0);
        EXPECT_EQ(log_->index("检测到未完成的索引任务，继续索引...", from) >= 0, c.walks);
        EXPECT_EQ(log_->index("索引已完成或无需索引", from) >= 0, !c.walks);
        EXPECT_LT(log_->index("开始全量索引...", from), 0);
        // Only a run that walked stores a time; otherwise the old one has to stay, or the next
        // full pass would be put off.
        EXPECT_EQ(conf().get_str("last_index_ts"), std::to_string(c.walks ? NOW : NOW - DAYS_30));
        // Each of the three runs ends by marking the progress complete, even the one that began at
        // 0 and walked nothing.
        EXPECT_EQ(walk_metrics::WALK_METRICS->write("test")->percent(), 100u);
    }
}

TEST_F(IndexingTest, AnOldPassWithEveryRootMarkedWalksNothingAndStoresANewTime) {
    conf().put_str("version", "0.6.1");
    // 31 days are 2'678'400 seconds, past the limit of 2'592'000. The version is current, so
    // nothing is cleared and the marks set next are still there when the walk looks for them.
    conf().put_str("last_index_ts", std::to_string(NOW - 31 * 86'400));
    mark_every_root();
    do_run(seams_);
    EXPECT_TRUE(log_->has("need reindex: true"));
    EXPECT_TRUE(log_->has("开始全量索引..."));
    // The walk ran but found each root marked, so no record was added; the run still counts as a
    // complete pass and stores its time.
    EXPECT_EQ(store().num_docs(), 0u);
    EXPECT_EQ(conf().get_str("last_index_ts"), std::to_string(NOW));
}

// A process ended during the content pass: its walk is complete and marked, so the next
// start walks nothing, and the files still queued are read all the same.
TEST_F(IndexingTest, FilesLeftQueuedAreReadAtAStartThatWalksNothing) {
    conf().put_str("version", "0.6.1");
    conf().put_str("last_index_ts", std::to_string(NOW));
    mark_every_root();
    // Puts the progress at 100 percent. With the recent time above, this leads do_run() into the
    // branch that resumes the content pass instead of walking.
    walk_metrics::WALK_METRICS->write("test")->end_of_no_reindex();
    // Empties the queue first, so that b.txt is the only file in it.
    walk_exec::reset_content_queue();
    const std::vector<walk_exec::QueuedFile> left{{(top() / "b.txt").string(), "txt", "b.txt"}};
    walk_exec::enqueue_files_for_content_indexing(left);

    do_run(seams_);
    EXPECT_TRUE(log_->has("索引已完成或无需索引"));
    EXPECT_LT(log_->index("开始全量索引..."), 0);
    // The content is read on another thread after do_run() has returned, so the test waits for the
    // closing line and then for the thread itself before it looks at the index.
    ASSERT_TRUE(log_->wait_for("✅ 内容索引队列已全部处理完成"));
    ASSERT_TRUE(walk_exec::wait_until_no_pass_runs(30s));
    EXPECT_EQ(contents(top() / "b.txt"), std::vector<std::string>{"beta text"});
    EXPECT_EQ(walk_exec::CONTENT_QUEUE->lock("test")->value().count().value(), 0u);

    // With nothing queued, no content thread starts.
    const long from = static_cast<long>(log_->lines().size());
    do_run(seams_);
    EXPECT_GE(log_->index("索引已完成或无需索引", from), 0);
    EXPECT_LT(log_->index("📁 文件名索引完成，启动内容索引处理线程...", from), 0);
}

TEST_F(IndexingTest, AReindexSendsItsThreeEventsInOrderAndRefillsTheIndex) {
    // This file is never written to disk, so no walk can bring its record back: once gone, it was
    // removed by the clearing.
    const fs::path ghost = top() / "gone.txt";
    store().add("gone.txt", ghost.string(), false, "txt");
    store().commit();
    ASSERT_EQ(contents(ghost).size(), 1u);
    auto sink = std::make_shared<RecordingSink>();
    reindex_with_events(sink, seams_);
    ASSERT_TRUE(sink->wait_for("reindex_completed"));
    const std::vector<std::pair<std::string, std::string>> expected{
        {"reindex_started", "重新索引已开始"},
        {"index_cleared", "索引已清理，请更新状态"},
        {"reindex_completed", "重新索引已完成"}};
    // Equality of the whole list also rules out a repeated or an additional event.
    EXPECT_EQ(sink->events(), expected);
    // With no pass running, the first one-second wait succeeds at once, and it is logged as second
    // 1.
    EXPECT_TRUE(log_->has("✅ 索引任务已成功停止（等待 1 秒）"));
    EXPECT_TRUE(contents(ghost).empty());
    EXPECT_EQ(contents(top() / "b.txt").size(), 1u);
    // The time and the flag are written before "reindex_completed" is sent, so they need no
    // further wait.
    EXPECT_EQ(conf().get_str("last_index_ts"), std::to_string(NOW));
    EXPECT_FALSE(idx_store::indexing::IS_FULL_INDEXING);
}

TEST_F(IndexingTest, APassCutShortByAReindexEndsBeforeTheClearingAndWritesNothingAfter) {
    // 20 * 200 = 4000 files, enough for the walk to reach an intermediate commit, whose log line
    // sets off the trigger below.
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 200; ++file) {
            write_file(top() / "big" / fmt::format("d{}", folder) / fmt::format("f{}.txt", file),
                       "x");
        }
    }
    // The stop is asked for from inside the walk, so that it cannot have ended before.
    std::promise<void> walking;
    // The stop is requested before the promise is set, so the test goes on only when the walk is
    // bound to end early. A trigger fires once, which matters because setting a promise twice
    // throws.
    log_->on_line("中间提交", [&walking] {
        walk_exec::request_stop_indexing();
        walking.set_value();
    });
    // Needs a thread of its own, since the reindex has to arrive while this run is still counted
    // as a running pass.
    std::thread startup([this] { do_run(seams_); });
    ASSERT_EQ(walking.get_future().wait_for(60s), std::future_status::ready);
    auto sink = std::make_shared<RecordingSink>();
    reindex_with_events(sink, seams_);
    startup.join();
    ASSERT_TRUE(sink->wait_for("reindex_completed"));

    // The start-up run found no version and cleared once as well, so the reindex's clearing is the
    // last such line, not the first.
    const long clearing = log_->last_index("开始清理旧索引...");
    ASSERT_GE(clearing, 0);
    // do_run() logs this line even after an interrupted walk and is still a running pass at that
    // point. Its place before the clearing shows that the reindex waited.
    EXPECT_LT(log_->index("start fs watch"), clearing);
    EXPECT_FALSE(log_->has("walk exec done"));
    // The last file written above; exactly one record for it shows that the new walk got that far
    // and that nothing of the interrupted one was left beside it.
    EXPECT_EQ(contents(top() / "big" / "d19" / "f199.txt").size(), 1u);
}

// The old records must not outlive a reindex whose deletion failed: the store rebuilds
// whatever is left in their place.
TEST_F(IndexingTest, AnIndexFolderThatCannotBeDeletedIsRetriedAndThenRebuilt) {
    const fs::path ghost = top() / "gone.txt";
    store().add("gone.txt", ghost.string(), false, "txt");
    store().commit();
    const std::string folder = store().index_path();
    // While the attribute is set, the folder can be neither renamed nor emptied, so both ways in
    // delete_folder() fail. Setting it needs a special right and support in the file system, hence
    // the skip.
    if (!set_immutable(folder, true)) {
        GTEST_SKIP() << "the file system or this user cannot make a folder immutable";
    }
    // Lifts the attribute on the logging thread right after the third failure: late enough for all
    // three attempts to fail, early enough for the rebuild that follows to write into the folder.
    log_->on_line("删除旧索引目录失败（最终失败）", [&folder] { set_immutable(folder, false); });
    auto sink = std::make_shared<RecordingSink>();
    reindex_with_events(sink, seams_);
    // Repeated in case the trigger did not run, since the temporary folder could not be removed
    // otherwise; doing it twice changes nothing.
    set_immutable(folder, false);
    ASSERT_TRUE(sink->wait_for("reindex_completed"));
    // The first two failures announce a retry and the third has its own wording, so each of the
    // three lines has to appear exactly once.
    EXPECT_EQ(log_->count_starting("删除索引目录失败（尝试 1/3）"), 1u);
    EXPECT_EQ(log_->count_starting("删除索引目录失败（尝试 2/3）"), 1u);
    EXPECT_EQ(log_->count_starting("删除旧索引目录失败（最终失败）"), 1u);
    EXPECT_EQ(log_->count_starting("已删除旧索引目录"), 0u);
    // clear() empties the key-value store and writes the version whether or not the folder could
    // be deleted.
    EXPECT_EQ(conf().get_str("version"), "0.6.1");
    // The folder survived with the old record in it, so only the rebuild can have removed it.
    EXPECT_TRUE(contents(ghost).empty());
    EXPECT_EQ(contents(top() / "b.txt").size(), 1u);
}

}  // namespace
}  // namespace vorlix::indexing
