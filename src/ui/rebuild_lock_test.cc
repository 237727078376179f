/*
 * Tests that rebuilds are serialised, that a missing rebuild is reported, and that one which
 * throws releases the lock. The overlap test holds the first rebuild open with promises while a
 * second thread tries to enter, and a journal records the order of starts and ends. Each test
 * makes its own RebuildLock, so no hook carries over through the process-wide one.
 */
#include "src/ui/rebuild_lock.h"

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/ui/test_app_handle.h"

namespace vorlix::ui {
namespace {

using namespace std::chrono_literals;

using SilentApp = vorlix::testing::StubApp;

TEST(RebuildLock, WithoutARebuildNothingRuns) {
    RebuildLock lock;
    SilentApp app;
    EXPECT_FALSE(lock.run(app));
}

// The first rebuild holds until released; the second, started meanwhile from another
// thread (the tray's and the command's), must not begin before the first has ended.
TEST(RebuildLock, TwoRebuildsRunOneAfterTheOther) {
    RebuildLock lock;
    SilentApp app;
    std::mutex journal_mutex;
    std::vector<std::string> journal;
    std::promise<void> first_started;
    std::promise<void> release_first;
    std::shared_future<void> released = release_first.get_future().share();
    int calls = 0;
    lock.set_rebuild([&](AppHandle&) {
        int call = 0;
        {
            std::lock_guard guard(journal_mutex);
            // Numbered under the journal's mutex, so the numbers follow the order of the "start"
            // entries; the local copy labels the matching "end".
            call = ++calls;
            journal.push_back("start " + std::to_string(call));
        }
        // Only the first call signals and waits: setting the promise twice would throw. The
        // journal's mutex is already released here, so the test can read the journal meanwhile.
        if (call == 1) {
            first_started.set_value();
            released.wait();
        }
        std::lock_guard guard(journal_mutex);
        journal.push_back("end " + std::to_string(call));
    });

    std::thread tray([&] { lock.run(app); });
    // Waits until the tray's rebuild is inside the lock, which settles who is first before the
    // second thread exists.
    first_started.get_future().wait();
    std::promise<void> second_entered;
    std::thread command([&] {
        second_entered.set_value();
        lock.run(app);
    });
    second_entered.get_future().wait();
    {
        // The second caller is at or inside run(): give it every chance to start wrongly.
        const auto until = std::chrono::steady_clock::now() + 50ms;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        std::lock_guard guard(journal_mutex);
        // A second rebuild that started too early would have added "start 2" by now.
        EXPECT_EQ(journal, (std::vector<std::string>{"start 1"}));
    }
    // Must come before the joins, since both threads wait on this release, the second through the
    // lock.
    release_first.set_value();
    tray.join();
    command.join();
    // Read without the mutex, as both writers have been joined.
    EXPECT_EQ(journal, (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2"}));
}

TEST(RebuildLock, ARebuildThatFailsDoesNotLockOutTheNext) {
    RebuildLock lock;
    SilentApp app;
    int runs = 0;
    lock.set_rebuild([&](AppHandle&) {
        // The first run throws through run() and the second returns normally, so one hook covers
        // both the failure and the recovery.
        if (++runs == 1) {
            throw std::runtime_error("broken");
        }
    });
    EXPECT_THROW(lock.run(app), std::runtime_error);
    EXPECT_TRUE(lock.run(app));
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace vorlix::ui
