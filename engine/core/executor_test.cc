/*
 * Checks Executor::map on the calling thread and on a pool: the order of the results, the error
 * reported, and how much work has run when it returns. The shared function fails on negative
 * numbers, so the input decides which item fails.
 */
#include "engine/core/executor.h"

#include <atomic>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

Result<int> square_unless_negative(int v) {
    if (v < 0) {
        return Err{QuarrixError::invalid_argument("negative")};
    }
    return v * v;
}

TEST(ExecutorTest, ResultsComeBackInItemOrder) {
    // With 64 items on 4 threads, tasks may finish out of order; the squares reveal any result
    // left in the wrong place.
    std::vector<int> items(64);
    for (int i = 0; i < 64; ++i) {
        items[static_cast<size_t>(i)] = i;
    }
    Executor pool = Executor::multi_thread(4, "search").value();
    for (const Executor& executor : {Executor::single_thread(), pool}) {
        SCOPED_TRACE(executor.is_single_thread());
        auto results = executor.map<int>(square_unless_negative, items);
        ASSERT_TRUE(results.has_value());
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ((*results)[static_cast<size_t>(i)], i * i);
        }
    }
}

TEST(ExecutorTest, FirstFailureIsReturned) {
    Executor pool = Executor::multi_thread(2, "search").value();
    for (const Executor& executor : {Executor::single_thread(), pool}) {
        // Just one item fails, so the error is the same whichever pool task finishes first.
        auto results = executor.map<int>(square_unless_negative, std::vector<int>{1, -2, 3});
        ASSERT_FALSE(results.has_value());
        EXPECT_EQ(results.error().display(), "An invalid argument was passed: 'negative'");
    }
}

TEST(ExecutorTest, SingleThreadStopsAtTheFirstFailure) {
    std::atomic<int> calls{0};
    auto results = Executor::single_thread().map<int>(
        [&](int v) {
            ++calls;
            return square_unless_negative(v);
        },
        std::vector<int>{-1, 2, 3});
    EXPECT_FALSE(results.has_value());
    // The first item, -1, fails, so 2 and 3 are not tried.
    EXPECT_EQ(calls.load(), 1);
}

TEST(ExecutorTest, PoolWaitsForEveryTaskBeforeReportingAFailure) {
    Executor pool = Executor::multi_thread(4, "search").value();
    std::atomic<int> finished{0};
    std::vector<int> items = {-1, 1, 2, 3, 4, 5, 6, 7};
    auto results = pool.map<int>(
        [&](int v) {
            Result<int> result = square_unless_negative(v);
            // Counted after the work and for the failing item too, hence 8 below. The counter is
            // atomic because pool threads raise it concurrently.
            ++finished;
            return result;
        },
        items);
    EXPECT_FALSE(results.has_value());
    // The function borrows `finished`: no task may still run once map has returned.
    EXPECT_EQ(finished.load(), 8);
}

}  // namespace
}  // namespace quarrix
