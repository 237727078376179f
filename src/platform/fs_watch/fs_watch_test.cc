/*
 * Runs the platform's watcher against real temporary folders. `Watched` joins the two ends: the
 * watcher sends into a channel, and a `Recorder` thread drains it into a list the tests search.
 * Events arrive on other threads, so a test changes the disk, waits for the event it expects, and
 * only then inspects the whole record. Checks that something was not reported rely on first
 * waiting for a later event.
 */
#include "src/platform/fs_watch/fs_watch.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/common/log.h"
#include "engine/directory/test_temp_folder.h"

namespace vorlix::platform::fs_watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The temporary stream is closed at the end of the statement, so the text has reached the file
// before the next step of a test.
void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Keeps every event the watcher sends, in order, from a thread of its own that ends when
// the watcher is gone.
class Recorder {
  public:
    // The thread starts here and uses the mutex, the condition and the list at once, so `thread_`
    // must stay the last member declared.
    explicit Recorder(quarrix::Receiver<RawEvent> events)
        : thread_([this, events = std::move(events)]() mutable {
              // `recv` gives nothing once the sender is gone, which is the only way out of this
              // loop.
              while (auto event = events.recv()) {
                  std::lock_guard lock(mutex_);
                  events_.push_back(std::move(*event));
                  changed_.notify_all();
              }
          }) {}
    // Blocks until the channel closes, so the watcher holding the sender must be destroyed first.
    ~Recorder() { thread_.join(); }

    // True once some event matches, within a bound generous enough for a loaded machine.
    bool wait_for(const std::function<bool(const RawEvent&)>& match) {
        std::unique_lock lock(mutex_);
        // Searches everything recorded so far, and does so before the first sleep, so an event
        // that came before the call still counts.
        return changed_.wait_for(
            lock, 10s, [&] { return std::any_of(events_.begin(), events_.end(), match); });
    }
    bool wait_for(const fs::path& path, uint32_t flag) {
        return wait_for([&](const RawEvent& event) { return has(event, path, flag); });
    }
    std::vector<RawEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    static bool has(const RawEvent& event, const fs::path& path, uint32_t flag) {
        // An absent path never equals a given one, and `flags` is tested before it is read because
        // it may hold an error. Other flags set in the same event do not matter.
        return event.path == path.string() && event.flags && (*event.flags & flag) != 0;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RawEvent> events_;
    std::thread thread_;
};

// The recorder outlives the watcher, whose end is what lets the recorder's thread finish.
struct Watched {
    explicit Watched(const fs::path& root, WatchOptions options = {}) {
        auto [sender, receiver] = quarrix::unbounded_channel<RawEvent>();
        recorder = std::make_unique<Recorder>(std::move(receiver));
        auto made = make_watcher(std::move(sender), std::move(options));
        EXPECT_TRUE(made.has_value());
        watcher = std::move(made).value();
        // Returns once the existing folders are watched, so a test may change files right after
        // constructing a `Watched`.
        auto begun = watcher->watch_recursive(root.string());
        EXPECT_TRUE(begun.has_value()) << begun.error();
    }
    // Drops the sender before the recorder is destroyed; the other way round, the recorder's join
    // would wait forever.
    ~Watched() { watcher.reset(); }

    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<RawWatcher> watcher;
};

TEST(FsWatch, ReportsEachKindOfChangeToAFile) {
    quarrix::TestTempFolder folder;
    const fs::path file = folder.path() / "note.txt";
    // The file is made only after this, so its creation has to be seen live.
    Watched watched(folder.path());
    write_file(file, "hello");
    ASSERT_TRUE(watched.recorder->wait_for(file, CREATED));
    ASSERT_TRUE(watched.recorder->wait_for(file, MODIFIED));
    ::chmod(file.c_str(), 0600);
    ASSERT_TRUE(watched.recorder->wait_for(file, METADATA));
    fs::remove(file);
    ASSERT_TRUE(watched.recorder->wait_for(file, REMOVED));
}

TEST(FsWatch, RenameReportsBothNamesWithOneCookieAndNoRemoval) {
    quarrix::TestTempFolder folder;
    const fs::path before = folder.path() / "a.txt";
    const fs::path after = folder.path() / "b.txt";
    // Made before the watch starts, so the rename is the first change the watcher can see.
    write_file(before, "x");
    Watched watched(folder.path());
    fs::rename(before, after);
    // Waits for the new name only; the count of two below therefore also needs the old name's half
    // to have been recorded by then.
    ASSERT_TRUE(watched.recorder->wait_for(after, RENAMED));
    uint32_t cookie = 0;
    int halves = 0;
    for (const RawEvent& event : watched.recorder->events()) {
        if (Recorder::has(event, before, RENAMED) || Recorder::has(event, after, RENAMED)) {
            EXPECT_EQ(*event.flags & REMOVED, 0u);
            EXPECT_NE(event.cookie, 0u);
            // The first half found sets `cookie`, and the second must carry the same value.
            EXPECT_TRUE(cookie == 0 || cookie == event.cookie);
            cookie = event.cookie;
            ++halves;
        }
    }
    EXPECT_EQ(halves, 2);
}

TEST(FsWatch, FoldersThatExistedBeforeAreWatchedAtAnyDepth) {
    quarrix::TestTempFolder folder;
    const fs::path deep = folder.path() / "a" / "b" / "c";
    fs::create_directories(deep);
    Watched watched(folder.path());
    write_file(deep / "f.txt", "x");
    EXPECT_TRUE(watched.recorder->wait_for(deep / "f.txt", CREATED));
}

// A file made in a new folder before its watch was in place has no event of its own: the
// watcher reports what it finds there when it adds the watch.
TEST(FsWatch, NewFoldersAreWatchedAndWhatTheyAlreadyHoldIsReportedCreated) {
    quarrix::TestTempFolder folder;
    Watched watched(folder.path());
    const fs::path later = folder.path() / "later";
    // Both levels are made in one go, so "inner" and its file may exist before the watcher has
    // added a watch for "later".
    fs::create_directories(later / "inner");
    write_file(later / "inner" / "early.txt", "x");
    ASSERT_TRUE(watched.recorder->wait_for(later / "inner" / "early.txt", CREATED));
    // Written after the early file was reported, so this one tests the live watch on a folder made
    // later.
    write_file(later / "inner" / "late.txt", "x");
    EXPECT_TRUE(watched.recorder->wait_for(later / "inner" / "late.txt", CREATED));
}

TEST(FsWatch, AFolderRenamedInsideTheTreeReportsUnderItsNewName) {
    quarrix::TestTempFolder folder;
    fs::create_directories(folder.path() / "old" / "sub");
    Watched watched(folder.path());
    fs::rename(folder.path() / "old", folder.path() / "new");
    ASSERT_TRUE(watched.recorder->wait_for(folder.path() / "new", RENAMED));
    // "sub" itself was not renamed, only its parent, yet its events must now carry the parent's
    // new name.
    write_file(folder.path() / "new" / "sub" / "f.txt", "x");
    ASSERT_TRUE(watched.recorder->wait_for(folder.path() / "new" / "sub" / "f.txt", CREATED));
    for (const RawEvent& event : watched.recorder->events()) {
        // The slash after "old" lets the rename event of the folder itself pass, and catches only
        // items reported beneath the old name.
        EXPECT_FALSE(event.path && event.path->find("/old/") != std::string::npos)
            << describe(event);
    }
}

TEST(FsWatch, SkippedFoldersAreNotWatched) {
    quarrix::TestTempFolder folder;
    const fs::path skipped = folder.path() / "proc";
    fs::create_directories(skipped / "inner");
    // The given list replaces the default one, so only this folder is skipped.
    Watched watched(folder.path(), WatchOptions{{skipped.string()}});
    write_file(skipped / "inner" / "x", "x");
    write_file(skipped / "y", "x");
    // Written last as a marker: once its event is in, events for the two earlier files would be
    // expected in the record too.
    write_file(folder.path() / "z", "x");
    ASSERT_TRUE(watched.recorder->wait_for(folder.path() / "z", CREATED));
    for (const RawEvent& event : watched.recorder->events()) {
        // An event about the skipped folder itself would be allowed; only what lies beneath it
        // must stay silent.
        EXPECT_FALSE(event.path && event.path->starts_with(skipped.string() + "/"))
            << describe(event);
    }
}

TEST(FsWatch, ARootThatCannotBeWatchedIsAnErrorNamingIt) {
    quarrix::TestTempFolder folder;
    // Built by hand because `Watched` expects the watch to succeed.
    auto [sender, receiver] = quarrix::unbounded_channel<RawEvent>();
    auto watcher = make_watcher(std::move(sender));
    ASSERT_TRUE(watcher.has_value());
    const std::string missing = (folder.path() / "missing").string();
    auto begun = (*watcher)->watch_recursive(missing);
    ASSERT_FALSE(begun.has_value());
    EXPECT_NE(begun.error().find(missing), std::string::npos) << begun.error();
    EXPECT_NE(begun.error().find("No such file"), std::string::npos) << begun.error();
}

// Permissions bind only a user other than root: the check runs in a child that gives its
// rights up first.
TEST(FsWatch, RefusedSubfoldersWarnOnceAndTheRestIsStillWatched) {
    quarrix::TestTempFolder folder;
    // The child may run as another user, who must still be able to enter this folder.
    fs::permissions(folder.path(), fs::perms::all);
    for (const char* name : {"closed-a", "closed-b"}) {
        fs::create_directories(folder.path() / name / "inner");
        // Closed only after "inner" exists, since an ordinary user could not create it afterwards.
        fs::permissions(folder.path() / name, fs::perms::none);
    }
    fs::create_directories(folder.path() / "open");
    fs::permissions(folder.path() / "open", fs::perms::all);
    // Forked before the watcher is made, because threads do not carry over into a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Only the exit status reaches the parent, so the child sums up its findings in it and leaves
    // through `_exit`, which skips the exit handlers copied from the parent.
    if (child == 0) {
        // The group goes first: once the user is no longer root, changing it would be refused.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        int warns = 0;
        bool seen = false;
        {
            // Opened before the watcher starts and read after it is destroyed, when its thread has
            // ended and can log nothing more.
            quarrix::ScopedLogCapture log(quarrix::Level::Warn);
            {
                Watched watched(folder.path());
                write_file(folder.path() / "open" / "f.txt", "x");
                seen = watched.recorder->wait_for(folder.path() / "open" / "f.txt", CREATED);
            }
            for (const auto& line : log.sink().lines()) {
                // Two folders are closed, yet the count must come to exactly 1.
                warns += line.level == quarrix::Level::Warn ? 1 : 0;
            }
        }
        ::_exit(warns == 1 && seen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Access is given back before the status is checked, because a failing ASSERT leaves the test
    // at once and the folders could then not be cleaned up.
    for (const char* name : {"closed-a", "closed-b"}) {
        fs::permissions(folder.path() / name, fs::perms::all);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not one Warn line or no event; 3: cannot drop root";
}

TEST(FsWatch, DescribesEventsAndErrors) {
    // Two bits set, 1 and 8, give two names in table order.
    EXPECT_EQ(describe(RawEvent{"/a/b", CREATED | MODIFIED, 0}),
              "Event { path: Some(\"/a/b\"), flags: [created, modified], cookie: 0 }");
    EXPECT_EQ(describe(RawEvent{std::nullopt, MUST_RESCAN}),
              "Event { path: None, flags: [must_rescan], cookie: 0 }");
    EXPECT_EQ(describe(RawEvent{std::nullopt, quarrix::Err{std::string("boom")}}),
              "Error { path: None, error: \"boom\" }");
}

}  // namespace
}  // namespace vorlix::platform::fs_watch
