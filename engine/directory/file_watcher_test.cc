/*
 * Exercises the file watcher, its callback list and the directory that owns a watcher, using real
 * files and threads. PollerProbe reports what the polling thread does and CallbackProbe reports
 * which callbacks ran, both through channels, so the tests wait for events instead of sleeping.
 * The usual pattern is to change the file, wait for the expected calls or for two polls, and then
 * check that no further call is queued. A call that never comes makes a test block rather than
 * fail.
 */
#include "engine/directory/file_watcher.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/channel.h"
#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/directory/managed_directory.h"
#include "engine/directory/mmap_directory.h"
#include "engine/directory/test_temp_folder.h"

namespace quarrix {
namespace {

using namespace std::chrono_literals;

// Replaces the file in one step, as the engine does, so that a poll never reads half of it.
void replace_file(const std::filesystem::path& path, std::string_view text) {
    // Lies in the same folder as the target, so the rename stays within one file system and
    // replaces the file atomically.
    const std::filesystem::path next = path.string() + ".next";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is renamed.
    std::ofstream(next, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::rename(next, path);
}

struct PollerEvent {
    WatcherEvent event;
    std::string thread;
};

// Follows a polling thread through the watcher's events. The only sender lives in the
// options handed to the watcher, so the channel ends once the watcher and every polling
// thread are gone.
class PollerProbe {
  public:
    PollerProbe() {
        auto [sender, receiver] = unbounded_channel<PollerEvent>();
        sender_.emplace(std::move(sender));
        receiver_.emplace(std::move(receiver));
    }

    // Can be called once per probe: it moves the only sender out, and a second call would
    // dereference an empty optional.
    FileWatcherOptions options() {
        FileWatcherOptions options;
        options.poll_interval = 1ms;
        options.on_event = [sender = std::move(*sender_)](WatcherEvent event) mutable {
            sender.send(PollerEvent{event, current_thread_name()});
        };
        sender_.reset();
        return options;
    }

    // Waits for `count` polls that end after this call; the first of them may have started
    // before it.
    void wait_polls(int count) {
        // Throws away events queued earlier, so that old polls do not count towards the total.
        while (receiver_->try_recv()) {
        }
        while (count > 0) {
            const std::optional<PollerEvent> event = receiver_->recv();
            // A closed channel means the thread ended too early. The assertion leaves only this
            // helper, and the calling test goes on.
            ASSERT_TRUE(event.has_value());
            ASSERT_EQ(event->thread, "thread-quarrix-meta-file-watcher");
            count -= event->event == WatcherEvent::Polled ? 1 : 0;
        }
    }

    // Waits until every polling thread has ended; returns how many said they stopped.
    int wait_until_gone() {
        int stopped = 0;
        // recv() yields nothing once the last sender is gone, which ends the loop; Polled events
        // on the way are read but not counted.
        while (const std::optional<PollerEvent> event = receiver_->recv()) {
            stopped += event->event == WatcherEvent::Stopped ? 1 : 0;
        }
        return stopped;
    }

  private:
    std::optional<Sender<PollerEvent>> sender_;
    std::optional<Receiver<PollerEvent>> receiver_;
};

// Records which callback ran, on which thread.
class CallbackProbe {
  public:
    CallbackProbe() : channel_(unbounded_channel<std::string>()) {}

    WatchCallback callback(std::string name) {
        return [sender = channel_.first, name = std::move(name)]() mutable {
            // A call arrives as name@thread, for example "reader@watch-callbacks", so one
            // comparison checks both.
            sender.send(name + "@" + current_thread_name());
        };
    }
    // Blocks until a callback has run. The probe holds a sender itself, so the channel stays open
    // as long as the probe lives.
    std::string next() { return channel_.second.recv().value_or("channel closed"); }
    // Takes a message off the queue if there is one, so a false result also uses up that call.
    bool idle() { return !channel_.second.try_recv().has_value(); }

  private:
    std::pair<Sender<std::string>, Receiver<std::string>> channel_;
};

TEST(FileWatcher, ChecksumIgnoresLineEndingsOnly) {
    TestTempFolder folder;
    const std::filesystem::path path = folder.path() / "meta.json";
    const auto checksum_of = [&](std::string_view text) {
        replace_file(path, text);
        return FileWatcher::compute_checksum(path).value();
    };
    const uint32_t reference = checksum_of("{\n  \"opstamp\": 1\n}\n");

    // "\r\n" endings and, in the next check, a missing final newline leave the lines' content as
    // it was.
    EXPECT_EQ(checksum_of("{\r\n  \"opstamp\": 1\r\n}\r\n"), reference);
    EXPECT_EQ(checksum_of("{\n  \"opstamp\": 1\n}"), reference);
    EXPECT_NE(checksum_of("{\n  \"opstamp\": 2\n}\n"), reference);
    // Dropping the colon changes one character within a line, which has to count.
    EXPECT_NE(checksum_of("{\n  \"opstamp\" 1\n}\n"), reference);

    // The bytes 0xff and 0xfe never occur in UTF-8, so the middle line is rejected.
    replace_file(path, "{\n\xff\xfe\n}\n");
    const auto not_text = FileWatcher::compute_checksum(path);
    ASSERT_FALSE(not_text.has_value());
    EXPECT_EQ(not_text.error().kind(), IoErrorKind::InvalidData);
}

TEST(FileWatcher, MissingFileIsWarnedAboutOnEveryPoll) {
    TestTempFolder folder;
    const std::filesystem::path path = folder.path() / "meta.json";
    PollerProbe poller;
    CallbackProbe calls;
    ScopedLogCapture logs;
    FileWatcher watcher(path, poller.options());
    const WatchSubscription subscription = watcher.watch(calls.callback("reader"));

    // Two polls end after this call, so at least the second one ran from start to end with the
    // file missing.
    poller.wait_polls(2);
    EXPECT_TRUE(calls.idle());
    EXPECT_TRUE(
        logs.sink().contains(Level::Warn, "Failed to open meta file \"" + path.string() +
                                              "\": No such file or directory (os error 2)"));

    replace_file(path, "{}\n");
    // The failed polls recorded no checksum, so the first one that can read the file broadcasts.
    EXPECT_EQ(calls.next(), "reader@watch-callbacks");
    // The poller logs before it broadcasts, so the message is there once the callback has run.
    EXPECT_TRUE(
        logs.sink().contains(Level::Info, "Meta file \"" + path.string() + "\" was modified"));
}

TEST(FileWatcher, BroadcastsExactlyOncePerRealChange) {
    TestTempFolder folder;
    const std::filesystem::path path = folder.path() / "meta.json";
    PollerProbe poller;
    CallbackProbe calls;
    FileWatcher watcher(path, poller.options());
    const WatchSubscription first = watcher.watch(calls.callback("first"));
    // The file appears only now: a poll between the two calls must not find it.
    const WatchSubscription second = watcher.watch(calls.callback("second"));
    replace_file(path, "{\n  \"opstamp\": 1\n}\n");

    // The first poll that reads the file broadcasts, in subscription order.
    EXPECT_EQ(calls.next(), "first@watch-callbacks");
    EXPECT_EQ(calls.next(), "second@watch-callbacks");

    // Same lines with other terminators and no final newline, so the checksum is equal.
    replace_file(path, "{\r\n  \"opstamp\": 1\r\n}");
    // The first poll to end may have read the old file; the second started after the replacement
    // and must have seen the new one.
    poller.wait_polls(2);
    EXPECT_TRUE(calls.idle());

    replace_file(path, "{\n  \"opstamp\": 2\n}\n");
    EXPECT_EQ(calls.next(), "first@watch-callbacks");
    EXPECT_EQ(calls.next(), "second@watch-callbacks");
    // Gives the poller time to broadcast the same change again, which would show up as a queued
    // call.
    poller.wait_polls(2);
    EXPECT_TRUE(calls.idle());
}

TEST(FileWatcher, OnePollingThreadEndsWithTheWatcher) {
    TestTempFolder folder;
    const std::filesystem::path path = folder.path() / "meta.json";
    replace_file(path, "{}\n");
    PollerProbe poller;
    CallbackProbe calls;
    // Held in an optional so that the test can destroy the watcher while the probes live on.
    std::optional<FileWatcher> watcher;
    watcher.emplace(path, poller.options());
    const WatchSubscription first = watcher->watch(calls.callback("first"));
    const WatchSubscription second = watcher->watch(calls.callback("second"));
    // Makes sure the thread is running before the watcher goes away.
    poller.wait_polls(1);

    watcher.reset();
    // Two polling threads would each report their end before the channel closes.
    EXPECT_EQ(poller.wait_until_gone(), 1);
}

TEST(WatchCallbackList, OnlyHeldSubscriptionsAreCalled) {
    WatchCallbackList list;
    CallbackProbe calls;
    std::optional<WatchSubscription> a = list.subscribe(calls.callback("a"));
    const WatchSubscription b = list.subscribe(calls.callback("b"));
    std::optional<WatchSubscription> c = list.subscribe(calls.callback("c"));
    // The copy alone keeps the third callback subscribed after c is reset, while a has no copy and
    // drops out.
    const WatchSubscription c_copy = *c;
    a.reset();
    c.reset();

    EXPECT_TRUE(list.broadcast().recv().has_value());
    // A set, because this test checks who is called and not in which order.
    std::set<std::string> called = {calls.next(), calls.next()};
    EXPECT_EQ(called, (std::set<std::string>{"b@watch-callbacks", "c@watch-callbacks"}));
    EXPECT_TRUE(calls.idle());
}

TEST(WatchCallbackList, BroadcastWithoutSubscribersIsDoneAtOnce) {
    WatchCallbackList list;
    CallbackProbe calls;
    { const WatchSubscription dropped = list.subscribe(calls.callback("dropped")); }
    // A received value means the broadcast completed, even though there was no callback to run.
    EXPECT_TRUE(list.broadcast().recv().has_value());
    EXPECT_TRUE(calls.idle());
}

TEST(WatchCallbackList, FailingCallbackAbandonsTheBroadcast) {
    WatchCallbackList list;
    CallbackProbe calls;
    const WatchSubscription failing = list.subscribe([] { panic("reload failed"); });
    const WatchSubscription after = list.subscribe(calls.callback("after"));
    ScopedLogCapture logs;

    // The waiter is released all the same, and the later callback is not called.
    EXPECT_FALSE(list.broadcast().recv().has_value());
    EXPECT_TRUE(calls.idle());
    EXPECT_TRUE(
        logs.sink().contains(Level::Error, "thread 'watch-callbacks' panicked: reload failed"));
}

TEST(MmapDirectoryWatch, PollingEndsWhenTheLastCopyIsDropped) {
    TestTempFolder folder;
    PollerProbe poller;
    CallbackProbe calls;
    std::optional<MmapDirectory> directory;
    directory.emplace(MmapDirectory::open(folder.path(), poller.options()).value());
    std::optional<ManagedDirectory> managed;
    managed.emplace(ManagedDirectory::wrap(directory->box_clone()).value());
    // Written before watch(), so the first poll already finds the file and broadcasts.
    ASSERT_TRUE(managed->atomic_write("meta.json", as_bytes("{}\n")).has_value());

    const WatchSubscription subscription = managed->watch(calls.callback("reader")).value();
    // Waiting here keeps the two writes apart: if one poll saw only the second write, there would
    // be a single broadcast and the next wait would block.
    EXPECT_EQ(calls.next(), "reader@watch-callbacks");
    ASSERT_TRUE(managed->atomic_write("meta.json", as_bytes("{\"opstamp\":1}\n")).has_value());
    EXPECT_EQ(calls.next(), "reader@watch-callbacks");

    // The first reset leaves the clone inside managed, so the watcher has to last until the second
    // one.
    directory.reset();
    managed.reset();
    EXPECT_EQ(poller.wait_until_gone(), 1);
}

}  // namespace
}  // namespace quarrix
