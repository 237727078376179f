/*
 * Checks the delete log through its public handles: pending against flushed operations, copied
 * cursors, skipping by stamp, concurrent use and the release of a long chain. Each test pushes
 * operations made by op() and mostly compares the stamps that drain() collects. Since reading is
 * what moves pending operations into a block, the order of pushes, reads and cursor creation
 * within a test decides what each cursor sees.
 */
#include "engine/indexer/delete_queue.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

DeleteOperation op(Opstamp opstamp) {
    return DeleteOperation{opstamp, Term::from_field_u64(Field(0), opstamp)};
}

// The stamps a cursor walks over until the log has nothing more for it.
std::vector<Opstamp> drain(DeleteCursor& cursor) {
    std::vector<Opstamp> stamps;
    while (const DeleteOperation* operation = cursor.current_operation()) {
        // The stamp is copied before the cursor moves, because the pointer holds only until then.
        stamps.push_back(operation->opstamp);
        cursor.move_next();
    }
    return stamps;
}

TEST(DeleteQueueTest, CursorOnEmptyQueueSeesLaterPushes) {
    DeleteQueue queue;
    DeleteCursor cursor = queue.cursor();
    EXPECT_FALSE(cursor.load_block_if_required());
    EXPECT_EQ(cursor.current_operation(), nullptr);
    cursor.move_next();  // at the end: stays put

    queue.push(op(1));
    // The push reached only the pending list; this read finds the cursor's empty block used up and
    // flushes operation 1 into its successor.
    const DeleteOperation* first = cursor.current_operation();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->opstamp, 1u);
    EXPECT_EQ(first->term, Term::from_field_u64(Field(0), 1));
    cursor.move_next();
    queue.push(op(2));
    queue.push(op(3));
    EXPECT_EQ(drain(cursor), (std::vector<Opstamp>{2, 3}));
}

TEST(DeleteQueueTest, NewCursorSeesPendingButNotFlushedOperations) {
    DeleteQueue queue;
    DeleteCursor early = queue.cursor();
    queue.push(op(1));
    queue.push(op(2));
    // Not yet in a block: a cursor made now still sees them.
    DeleteCursor pending = queue.cursor();
    EXPECT_EQ(drain(pending), (std::vector<Opstamp>{1, 2}));
    // Now they are in a block: a cursor made now starts after them.
    queue.push(op(3));
    // The newest block holds 1 and 2, so this cursor starts at its end, position 2, and its first
    // read flushes 3.
    DeleteCursor late = queue.cursor();
    EXPECT_EQ(drain(late), (std::vector<Opstamp>{3}));
    // This cursor still stands on the first, empty block and follows the links through {1, 2} to
    // {3}.
    EXPECT_EQ(drain(early), (std::vector<Opstamp>{1, 2, 3}));
    EXPECT_EQ(drain(pending), (std::vector<Opstamp>{3}));
}

TEST(DeleteQueueTest, CopiesMoveIndependentlyOverSharedBlocks) {
    DeleteQueue queue;
    DeleteCursor a = queue.cursor();
    for (Opstamp stamp : {1, 2, 3}) {
        queue.push(op(stamp));
    }
    // Flushes all three operations into one block, then steps past 1, so the copy below starts at
    // position 1.
    a.move_next();
    DeleteCursor b = a;
    EXPECT_EQ(drain(a), (std::vector<Opstamp>{2, 3}));
    EXPECT_EQ(b.current_operation()->opstamp, 2u);
    queue.push(op(4));
    EXPECT_EQ(drain(b), (std::vector<Opstamp>{2, 3, 4}));
    EXPECT_EQ(drain(a), (std::vector<Opstamp>{4}));
}

TEST(DeleteQueueTest, SkipToOpstampStopsAtFirstStampNotBelowTarget) {
    struct Case {
        Opstamp target;
        std::vector<Opstamp> remaining;
    };
    const Case cases[] = {
        {0, {3, 5, 9}}, {3, {3, 5, 9}}, {4, {5, 9}}, {9, {9}}, {10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        DeleteQueue queue;
        DeleteCursor cursor = queue.cursor();
        queue.push(op(3));
        queue.push(op(5));
        cursor.current_operation();  // the first two now form a block of their own
        // 9 stays pending: targets 9 and 10 make the skip itself flush it and cross into a second
        // block, while for 0, 3 and 4 the drain does.
        queue.push(op(9));
        cursor.skip_to_opstamp(c.target);
        EXPECT_EQ(drain(cursor), c.remaining);
    }
}

TEST(DeleteQueueTest, ConcurrentPushersAndReadersSeeOneLog) {
    constexpr int PUSHERS = 4;
    constexpr Opstamp PER_PUSHER = 2000;
    constexpr int READERS = 3;
    DeleteQueue queue;
    std::vector<DeleteCursor> cursors;
    for (int i = 0; i < READERS; ++i) {
        // Made before any pusher starts, so no operation can already lie in a block behind a
        // reader.
        cursors.push_back(queue.cursor());
    }
    std::vector<std::vector<Opstamp>> seen(READERS);
    {
        // Leaving this scope joins the threads, so `seen` is complete and no longer written when
        // the checks read it.
        std::vector<std::jthread> threads;
        for (int p = 0; p < PUSHERS; ++p) {
            threads.emplace_back([&queue, p] {
                for (Opstamp i = 0; i < PER_PUSHER; ++i) {
                    // Each pusher has its own range of stamps, 6000 to 7999 for pusher 3, so
                    // division and remainder later give back the pusher and its step.
                    queue.push(op(static_cast<Opstamp>(p) * PER_PUSHER + i));
                }
            });
        }
        for (int r = 0; r < READERS; ++r) {
            threads.emplace_back([&, r] {
                // A drain ends whenever the log is used up for the moment, so a reader polls until
                // it has all 8000 stamps.
                while (seen[r].size() < PUSHERS * PER_PUSHER) {
                    for (Opstamp stamp : drain(cursors[r])) {
                        seen[r].push_back(stamp);
                    }
                }
            });
        }
    }
    // Every reader sees every operation once, in the one order of the log, and each pusher's
    // operations in the order it pushed them.
    for (int r = 1; r < READERS; ++r) {
        EXPECT_EQ(seen[r], seen[0]);
    }
    std::vector<Opstamp> next(PUSHERS, 0);
    for (Opstamp stamp : seen[0]) {
        const auto pusher = static_cast<size_t>(stamp / PER_PUSHER);
        ASSERT_EQ(stamp % PER_PUSHER, next[pusher]);
        ++next[pusher];
    }
    EXPECT_EQ(next, std::vector<Opstamp>(PUSHERS, PER_PUSHER));
}

TEST(DeleteQueueTest, DroppingCursorFarBehindFreesLongChain) {
    // One block per operation; freeing them recursively would overflow the stack.
    DeleteQueue queue;
    auto behind = std::make_unique<DeleteCursor>(queue.cursor());
    DeleteCursor ahead = queue.cursor();
    constexpr Opstamp BLOCKS = 300'000;
    for (Opstamp stamp = 0; stamp < BLOCKS; ++stamp) {
        queue.push(op(stamp));
        // Reading after each push flushes a block of one operation, which builds the long chain
        // that `behind` keeps alive.
        ASSERT_EQ(ahead.current_operation()->opstamp, stamp);
        ahead.move_next();
    }
    // Frees the chain up to the block `ahead` still holds; the push and drain after it show that
    // this block's link still works.
    behind.reset();
    queue.push(op(BLOCKS));
    EXPECT_EQ(drain(ahead), (std::vector<Opstamp>{BLOCKS}));
}

}  // namespace
}  // namespace quarrix
