#include "engine/postings/memory_arena.h"

#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

TEST(MemoryArenaTest, HandsOutSpaceFromTheLastPageOnly) {
    MemoryArena arena;
    EXPECT_EQ(arena.num_pages(), 1u);
    EXPECT_EQ(arena.allocate_space(10), 0u);
    EXPECT_EQ(arena.allocate_space(MemoryArena::PAGE_SIZE - 20), 10u);
    // 10 bytes are left on page 0: a request of 11 opens page 1 ...
    EXPECT_EQ(arena.allocate_space(11), Addr{1} << 20);
    // ... and a later small one does not go back to page 0's rest.
    EXPECT_EQ(arena.allocate_space(5), (Addr{1} << 20) + 11);
    EXPECT_EQ(arena.num_pages(), 2u);
    EXPECT_EQ(arena.mem_usage(), 2 * MemoryArena::PAGE_SIZE);

    // A request of exactly the rest of a page fits there.
    MemoryArena exact;
    exact.allocate_space(MemoryArena::PAGE_SIZE - 4);
    EXPECT_EQ(exact.allocate_space(4), MemoryArena::PAGE_SIZE - 4);
    EXPECT_EQ(exact.num_pages(), 1u);
}

TEST(MemoryArenaTest, PagesStartZeroedAndKeepWhatIsWritten) {
    MemoryArena arena;
    const Addr a = arena.allocate_space(MemoryArena::PAGE_SIZE);
    const Addr b = arena.allocate_space(8);
    EXPECT_EQ(arena.read<uint64_t>(b), 0u);
    arena.write<uint32_t>(a + 3, 0xDEADBEEF);
    arena.write<uint64_t>(b, 42);
    EXPECT_EQ(arena.read<uint32_t>(a + 3), 0xDEADBEEFu);
    EXPECT_EQ(arena.read<uint64_t>(b), 42u);
    EXPECT_EQ(arena.slice(a + 3, 4)[0], 0xEF);
}

TEST(MemoryArenaTest, MoreThanAPageStopsTheThread) {
    MemoryArena arena;
    EXPECT_THROW(arena.allocate_space(MemoryArena::PAGE_SIZE + 1), Panic);
}

}  // namespace
}  // namespace quarrix
