/*
 * Checks when Mutex and RwLock become poisoned and that a Lazy value is built once. The poisoning
 * tests throw a Panic while a guard is in scope, so its destructor runs during unwinding, and then
 * look at the flag and the data. The Lazy tests use objects at namespace scope, so LAZY_INITS
 * counts over the whole process.
 */
#include "engine/common/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/common/lazy.h"
#include "engine/common/panic.h"

namespace quarrix {
namespace {

TEST(MutexTest, GuardDroppedWhileUnwindingPoisons) {
    Mutex<int> mutex(1);
    try {
        auto guard = mutex.lock("poisoned");
        *guard = 2;
        panic("holder failed");
    } catch (const Panic&) {
    }
    EXPECT_TRUE(mutex.is_poisoned());
    EXPECT_FALSE(mutex.checked_lock().has_value());
    try {
        // The lock is taken before the poison check, so the panic unwinds through a live guard,
        // which releases the mutex; otherwise the lock below would hang.
        mutex.lock("counter lock poisoned");
        FAIL() << "expected a panic";
    } catch (const Panic& p) {
        EXPECT_EQ(p.message(), "counter lock poisoned");
    }
    // Poisoning undoes nothing: the 2 written before the panic is still there.
    EXPECT_EQ(*mutex.lock_ignoring_poison(), 2);
}

TEST(MutexTest, NormalReleaseDoesNotPoison) {
    Mutex<std::vector<int>> mutex;
    {
        auto guard = mutex.lock("poisoned");
        guard->push_back(1);
    }
    EXPECT_FALSE(mutex.is_poisoned());
    // The temporary guard lives to the end of the full expression, so size() is read under the
    // lock.
    EXPECT_EQ(mutex.checked_lock().value()->size(), 1u);
}

TEST(MutexTest, GuardMadeDuringUnwindingIsJudgedByItsOwnScope) {
    // A destructor that locks while an unrelated exception unwinds must not poison.
    Mutex<int> mutex(0);
    struct LocksOnDestruction {
        Mutex<int>& mutex;
        // This guard is made with one exception already in flight and ends with the same one, so 1
        // > 1 is false and the flag stays clear.
        ~LocksOnDestruction() { *mutex.lock("poisoned") += 1; }
    };
    try {
        LocksOnDestruction guard{mutex};
        panic("unrelated");
    } catch (const Panic&) {
    }
    EXPECT_FALSE(mutex.is_poisoned());
    EXPECT_EQ(*mutex.lock("poisoned"), 1);
}

TEST(RwLockTest, OnlyWriteGuardsPoison) {
    RwLock<int> lock(5);
    try {
        auto reader = lock.read("poisoned");
        panic("reader failed");
    } catch (const Panic&) {
    }
    EXPECT_FALSE(lock.is_poisoned());

    try {
        auto writer = lock.write("poisoned");
        *writer = 6;
        panic("writer failed");
    } catch (const Panic&) {
    }
    EXPECT_TRUE(lock.is_poisoned());
    EXPECT_FALSE(lock.checked_read().has_value());
    EXPECT_THROW(lock.write("settings lock poisoned"), Panic);
    // The failed write() above set the flag again but left the value alone.
    EXPECT_EQ(*lock.read_ignoring_poison(), 6);
}

std::atomic<int> LAZY_INITS{0};

int make_counter() {
    LAZY_INITS.fetch_add(1);
    return 42;
}

int failing_init() {
    panic("index folder cannot be created");
}

inline constinit Lazy<int> COUNTER{&make_counter};
inline constinit Lazy<int> BROKEN{&failing_init};

TEST(LazyTest, BuildsOnceAcrossThreads) {
    std::vector<std::jthread> threads;
    std::atomic<int> sum{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { sum += *COUNTER; });
    }
    // Destroying the jthreads joins them, so sum is complete before it is read.
    threads.clear();
    EXPECT_EQ(sum.load(), 8 * 42);
    EXPECT_EQ(LAZY_INITS.load(), 1);
}

TEST(LazyTest, FailedInitRepeatsItsPanicAtEveryUse) {
    // The second round checks a use that comes after the failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            BROKEN.get();
            FAIL() << "expected a panic";
        } catch (const Panic& p) {
            EXPECT_EQ(p.message(), "index folder cannot be created");
        }
    }
    EXPECT_FALSE(BROKEN.is_initialised());
}

}  // namespace
}  // namespace quarrix
