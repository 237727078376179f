/*
 * Checks that values read back unchanged from full blocks, a short last block and the unflushed
 * buffer, and that misuse throws Panic. The value counts are picked around the block size of 128,
 * so that a list spans both storage forms.
 */
#include "engine/common/blocked_bitpacker.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

std::vector<uint64_t> all_values(const BlockedBitpacker& list) {
    return {list.begin(), list.end()};
}

TEST(BlockedBitpackerTest, ValuesComeBackFromBlocksAndBuffer) {
    std::mt19937_64 rng(5);
    // Block 0 spans the whole u64 range (width 64), block 1 a narrow band far from zero.
    std::vector<uint64_t> values;
    for (size_t i = 0; i < 128; ++i) {
        values.push_back(rng());
    }
    // The two extremes force a difference of 2^64 - 1, so the block needs all 64 bits whatever the
    // generator gave.
    values[17] = 0;
    values[99] = ~uint64_t{0};
    for (size_t i = 0; i < 172; ++i) {
        values.push_back((uint64_t{1} << 40) + rng() % 1000);
    }

    BlockedBitpacker list;
    for (const uint64_t value : values) {
        list.add(value);
    }
    ASSERT_EQ(list.num_values(), 300u);
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(list.get(i), values[i]) << "index " << i;
    }
    EXPECT_EQ(all_values(list), values);

    // 300 values make two full blocks and leave 44 in the buffer; this flush moves those into a
    // short third block, so the same indexes now take the packed path.
    list.flush();
    EXPECT_EQ(all_values(list), values);
    EXPECT_EQ(list.get(299), values[299]);
}

TEST(BlockedBitpackerTest, EqualValuesPackAtWidthZero) {
    BlockedBitpacker list;
    // Maximum minus minimum is 0, so each value must come back from the block's base value alone.
    for (size_t i = 0; i < 128; ++i) {
        list.add(123456789);
    }
    list.add(5);
    EXPECT_EQ(list.get(0), 123456789u);
    EXPECT_EQ(list.get(127), 123456789u);
    EXPECT_EQ(list.get(128), 5u);
}

TEST(BlockedBitpackerTest, IndexesBeyondTheValuesStopTheThread) {
    BlockedBitpacker list;
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_THROW(list.get(0), Panic);
    for (uint64_t i = 0; i < 130; ++i) {
        list.add(i);
    }
    EXPECT_EQ(list.get(129), 129u);
    EXPECT_THROW(list.get(130), Panic);
    // Index 300 points to block 2, which was never flushed, so the check in front of the buffer
    // read must catch it.
    EXPECT_THROW(list.get(300), Panic);
}

TEST(BlockedBitpackerTest, AddingAfterAPartialFlushStopsTheThread) {
    BlockedBitpacker list;
    for (uint64_t i = 0; i < 10; ++i) {
        list.add(i * 3);
    }
    list.flush();
    EXPECT_EQ(list.get(9), 27u);
    EXPECT_THROW(list.add(1), Panic);
}

TEST(BlockedBitpackerTest, MemUsageCountsCapacities) {
    BlockedBitpacker list;
    const size_t empty = list.mem_usage();
    EXPECT_GE(empty, 72u + 8u);
    for (uint64_t i = 0; i < 1000; ++i) {
        list.add(i);
    }
    // 7 blocks of 128 values of width 7 at least, plus the buffer's 104 values.
    EXPECT_GE(list.mem_usage(), empty + 7 * 112 + 7 * 16 + 104 * 8);
}

}  // namespace
}  // namespace quarrix
