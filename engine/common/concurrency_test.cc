/*
 * Exercises the channels, oneshots, thread pool and thread helpers with real threads. Many tests
 * end a channel by moving its sender or receiver into a local that dies at once, and then check
 * what the other side sees. Failures inside tasks and threads are provoked with panics or
 * exceptions and observed through an empty result, a join outcome or a captured log record.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/common/channel.h"
#include "engine/common/log.h"
#include "engine/common/oneshot.h"
#include "engine/common/panic.h"
#include "engine/common/thread.h"
#include "engine/common/thread_pool.h"

namespace quarrix {
namespace {

TEST(ChannelTest, ReceiversDrainThenSeeTheEnd) {
    auto [sender, receiver] = unbounded_channel<int>();
    EXPECT_TRUE(sender.send_ok(1));
    EXPECT_TRUE(sender.send_ok(2));
    { auto gone = std::move(sender); }
    // No sender is left here: the local took the state and was counted out when its block ended,
    // while the moved-from sender holds no state and its destructor skips the count. The two
    // queued values still have to come out before the end shows.
    EXPECT_EQ(receiver.recv(), 1);
    EXPECT_EQ(receiver.recv(), 2);
    EXPECT_EQ(receiver.recv(), std::nullopt);
    EXPECT_TRUE(receiver.is_disconnected());
}

TEST(ChannelTest, SendWithoutReceiverGivesTheValueBack) {
    auto [sender, receiver] = bounded_channel<std::string>(1);
    { auto gone = std::move(receiver); }
    // With no receiver, send skips the wait for room and returns its argument instead of queueing
    // it.
    EXPECT_EQ(sender.send("doc"), std::optional<std::string>("doc"));
    EXPECT_FALSE(sender.has_receivers());
}

TEST(ChannelTest, BoundedChannelDeliversEverythingInOrder) {
    // With a bound of 2, a blocked producer is woken once the queue is down to 2 - 1 = 1 value, so
    // the two threads hand over many times in the loop.
    auto [sender, receiver] = bounded_channel<int>(2);
    // The thread's closure owns the only counted sender, so the channel ends when the thread does.
    // Were a sender to stay in the test body, the last recv would block forever.
    std::jthread producer([sender = std::move(sender)]() mutable {
        for (int i = 0; i < 1000; ++i) {
            sender.send(i);
        }
    });
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(receiver.recv(), i);
    }
    EXPECT_EQ(receiver.recv(), std::nullopt);
}

TEST(ChannelTest, ManyProducersAndConsumersLoseNothing) {
    // At a bound of 8, blocked producers sleep on while receives leave 7, 6 or 5 values and are
    // woken together at 8 - 4 = 4.
    auto [sender, receiver] = bounded_channel<int>(8);
    std::atomic<long> total{0};
    {
        // The threads join when this vector goes out of scope, so the total is read only after all
        // consumers are done. The test's own sender must be dropped before that, or the consumers
        // would never see the end and the join would hang.
        std::vector<std::jthread> threads;
        for (int p = 0; p < 4; ++p) {
            threads.emplace_back([s = sender, p]() mutable {
                for (int i = 0; i < 500; ++i) {
                    // Each producer sends its own range, the last one 1500 to 1999, so together
                    // they send 0 to 1999 once each and the sum is 1999000.
                    s.send(p * 500 + i);
                }
            });
        }
        for (int c = 0; c < 3; ++c) {
            threads.emplace_back([r = receiver, &total]() mutable {
                while (auto v = r.recv()) {
                    total += *v;
                }
            });
        }
        { auto last = std::move(sender); }
    }
    EXPECT_EQ(total.load(), 1999L * 2000 / 2);
}

TEST(OneshotTest, DroppedSenderIsObservable) {
    auto [sender, receiver] = oneshot<int>();
    { auto gone = std::move(sender); }
    EXPECT_EQ(receiver.recv(), std::nullopt);

    auto [sender2, receiver2] = oneshot<int>();
    // The receiver may start waiting before or after the value is sent; both orders must give 7.
    std::jthread t([s = std::move(sender2)]() mutable { s.send(7); });
    EXPECT_EQ(receiver2.recv(), 7);
}

TEST(ThreadPoolTest, RunsTasksInOrderAndSurvivesAFailedTask) {
    ScopedLogCapture capture(Level::Error);
    // A single worker makes the order certain and has to outlive the failed task, since the two
    // later results can come from no other thread.
    ThreadPool pool("pool_worker", 1);
    auto failed = pool.spawn_with_result([]() -> int { panic("task broke"); });
    auto first = pool.spawn_with_result([] { return 1; });
    auto second = pool.spawn_with_result([] { return current_thread_name(); });
    EXPECT_EQ(failed.recv(), std::nullopt);
    EXPECT_EQ(first.recv(), 1);
    EXPECT_EQ(second.recv(), "pool_worker0");
    EXPECT_TRUE(capture.sink().contains(Level::Error, "thread 'pool_worker0' panicked: task broke"));
}

// An owner recognises its workers by what the start hook leaves on each of them; tasks of the
// same pool must all see it, those of another pool never.
TEST(ThreadPoolTest, TheStartHookMarksEveryWorkerBeforeItsTasks) {
    // Each thread has its own copy of this flag, and the lambdas reach it without a capture
    // because it is static. The hook therefore changes only the worker it runs on, and the test
    // thread's copy stays false.
    static thread_local bool marked = false;
    ThreadPool pool("hooked", 3, [] { marked = true; });
    // The same pool name on purpose: only the mark can tell the two pools' workers apart.
    ThreadPool other("hooked", 1);
    std::vector<OneshotReceiver<bool>> seen;
    for (int i = 0; i < 12; ++i) {
        seen.push_back(pool.spawn_with_result([] { return marked; }));
    }
    auto unmarked = other.spawn_with_result([] { return marked; });
    for (auto& receiver : seen) {
        EXPECT_EQ(receiver.recv(), true);
    }
    EXPECT_EQ(unmarked.recv(), false);
    EXPECT_FALSE(marked);
}

TEST(ThreadTest, JoinReportsValueOrFailure) {
    ScopedLogCapture capture(Level::Error);
    auto ok = spawn_joinable("worker-ok", [] { return 5; });
    auto broken = spawn_joinable("worker-broken", []() -> int { panic("invariant broken"); });
    ThreadOutcome<int> ok_outcome = ok.join();
    ThreadOutcome<int> broken_outcome = broken.join();
    EXPECT_TRUE(ok_outcome.ok());
    EXPECT_EQ(ok_outcome.value, 5);
    EXPECT_FALSE(broken_outcome.ok());
    EXPECT_EQ(broken_outcome.failure, "invariant broken");
}

TEST(ThreadTest, KeepsTheLogicalNameAndCutsTheOsName) {
    auto handle = spawn_joinable("thread-quarrix-meta-file-watcher", [] {
        char os_name[64] = {};
        pthread_getname_np(pthread_self(), os_name, sizeof os_name);
        return std::make_pair(current_thread_name(), std::string(os_name));
    });
    auto outcome = handle.join();
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value->first, "thread-quarrix-meta-file-watcher");
    // Linux keeps 15 characters of a thread name plus the terminator, and "thread-quarrix-" is
    // exactly 15 long.
    EXPECT_EQ(outcome.value->second, "thread-quarrix-");
}

// Signals when a record arrives, so the test can wait for a detached thread's failure.
class SignallingSink final : public LogSink {
  public:
    bool enabled(Level level, std::string_view) const override { return level == Level::Error; }
    void write(const LogRecord& record) override {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.emplace_back(record.message);
        cv_.notify_all();
    }
    std::string wait_first() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested before sleeping, so a message written before this call is not
        // missed.
        cv_.wait(lock, [&] { return !messages_.empty(); });
        return messages_.front();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> messages_;
};

TEST(ThreadTest, DetachedThreadFailureIsLoggedAndEndsOnlyThatThread) {
    // Shared ownership lets the test go on reading the sink that it also hands to the logger.
    auto sink = std::make_shared<SignallingSink>();
    set_log_sink(sink);
    spawn_thread("walk", [] { throw std::runtime_error("disk vanished"); });
    EXPECT_EQ(sink->wait_first(), "thread 'walk' panicked: disk vanished");
    set_log_sink(nullptr);
}

}  // namespace
}  // namespace quarrix
