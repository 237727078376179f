#include "engine/reader/pool.h"

#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

// Counts the live items of each generation, as a searcher keeps its generation alive.
struct Item {
    std::string name;
    std::shared_ptr<int> generation_token;
};

std::vector<Item> items(const std::string& prefix, size_t n, const std::shared_ptr<int>& token) {
    std::vector<Item> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back({prefix + std::to_string(i), token});
    }
    return out;
}

TEST(PoolTest, FirstPublicationIsGenerationOne) {
    Pool<Item> pool;
    auto token = std::make_shared<int>(0);
    pool.publish(items("a", 2, token));
    EXPECT_EQ(pool.freshest_generation(), 1u);
    const LeasedItem<Item> leased = pool.acquire();
    EXPECT_EQ(leased.generation(), 1u);
}

TEST(PoolTest, ItemsComeOutInQueueOrderAndGoBackBehind) {
    Pool<Item> pool;
    pool.publish(items("a", 3, std::make_shared<int>(0)));
    std::vector<std::string> names;
    for (int round = 0; round < 4; ++round) {
        LeasedItem<Item> leased = pool.acquire();
        names.push_back(leased->name);
    }
    // The purge left the queue rotated by one: a1 a2 a0, and each loan goes back behind.
    EXPECT_EQ(names, (std::vector<std::string>{"a1", "a2", "a0", "a1"}));
}

TEST(PoolTest, LoanOfAnOldGenerationOutlivesThePublicationButIsNotLentAgain) {
    Pool<Item> pool;
    auto old_token = std::make_shared<int>(0);
    pool.publish(items("old", 2, old_token));
    std::optional<LeasedItem<Item>> old_loan(pool.acquire());

    pool.publish(items("new", 2, std::make_shared<int>(0)));
    // The queued old item is gone; the one on loan still serves.
    EXPECT_EQ(old_token.use_count(), 2);
    EXPECT_EQ((*old_loan)->name.substr(0, 3), "old");

    old_loan.reset();
    for (int i = 0; i < 5; ++i) {
        const LeasedItem<Item> leased = pool.acquire();
        EXPECT_EQ(leased.generation(), 2u);
        EXPECT_EQ(leased->name.substr(0, 3), "new");
    }
    EXPECT_EQ(old_token.use_count(), 1);
}

TEST(PoolTest, AcquireWaitsForALoanToComeBack) {
    Pool<Item> pool;
    pool.publish(items("a", 1, std::make_shared<int>(0)));
    std::optional<LeasedItem<Item>> only(pool.acquire());

    std::string taken;
    std::thread waiter([&] { taken = pool.acquire()->name; });
    only.reset();
    waiter.join();
    EXPECT_EQ(taken, "a0");
}

TEST(PoolTest, MovedLoanGivesItsItemBackOnce) {
    Pool<Item> pool;
    pool.publish(items("a", 1, std::make_shared<int>(0)));
    {
        LeasedItem<Item> first = pool.acquire();
        LeasedItem<Item> second = std::move(first);
        EXPECT_EQ(second->name, "a0");
    }
    // A second give-back would have queued a husk with an empty name.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pool.acquire()->name, "a0");
    }
}

TEST(PoolTest, PublishingNothingIsRefused) {
    Pool<Item> pool;
    EXPECT_THROW(pool.publish({}), Panic);
}

}  // namespace
}  // namespace quarrix
