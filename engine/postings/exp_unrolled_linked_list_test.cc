/*
 * Checks the block layout through the arena space a list takes, and its content by reading it back
 * whole. The layout tests stop exactly on a block boundary, where nothing more may be allocated,
 * then add one byte and expect the next block and its link. The content tests vary the write sizes
 * and let two lists grow in one arena.
 */
#include "engine/postings/exp_unrolled_linked_list.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/common/vint.h"

namespace quarrix {
namespace {

std::vector<uint8_t> pattern(size_t len) {
    std::vector<uint8_t> bytes(len);
    for (size_t i = 0; i < len; ++i) {
        // i * 7 alone repeats every 256 bytes, so swapped blocks could look right; the i / 251
        // term shifts each repetition.
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

std::vector<uint8_t> read_all(const ExpUnrolledLinkedList& list, const MemoryArena& arena) {
    std::vector<uint8_t> out;
    list.read_to_end(arena, out);
    return out;
}

// Arena bytes in use, measured by where the next allocation lands (one page suffices here).
uint32_t arena_used(MemoryArena& arena) {
    return arena.allocate_space(0);
}

TEST(ExpUnrolledLinkedListTest, SixteenBytesStayInline) {
    MemoryArena arena;
    ExpUnrolledLinkedList list;
    const std::vector<uint8_t> bytes = pattern(17);
    ExpUnrolledLinkedListWriter writer(list, arena);
    writer.extend_from_slice(Bytes(bytes).first(16));
    EXPECT_EQ(arena_used(arena), 0u);
    EXPECT_EQ(read_all(list, arena), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16));

    writer.extend_from_slice(Bytes(bytes).subspan(16));
    EXPECT_EQ(arena_used(arena), 16u + 4);
    // The arena's first allocation is at address 0, so 0 is a valid block address.
    EXPECT_EQ(list.head, 0u);
    EXPECT_EQ(read_all(list, arena), bytes);
}

TEST(ExpUnrolledLinkedListTest, BlocksDoubleUpTo32KiBThenStay) {
    MemoryArena arena;
    ExpUnrolledLinkedList list;
    ExpUnrolledLinkedListWriter writer(list, arena);
    const uint8_t byte = 1;
    // The block allocated when the list reaches `len` bytes, and its capacity.
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    // The block allocated at a length has that length as its capacity, up to 32768; the two
    // entries added after the loop show it no longer grows.
    for (uint32_t len = 16; len <= 32768; len *= 2) {
        expected.emplace_back(len, len);
    }
    expected.emplace_back(65536, 32768);
    expected.emplace_back(98304, 32768);
    uint32_t used = 0;
    for (const auto& [len, capacity] : expected) {
        SCOPED_TRACE(len);
        while (list.len < len) {
            writer.extend_from_slice(Bytes(&byte, 1));
        }
        // The list now fills its last block exactly, and that alone must not allocate.
        ASSERT_EQ(arena_used(arena), used);
        writer.extend_from_slice(Bytes(&byte, 1));
        EXPECT_EQ(arena_used(arena), used + capacity + 4);
        used += capacity + 4;
    }
}

TEST(ExpUnrolledLinkedListTest, LongListsRoundTripWhateverTheWriteSizes) {
    const std::vector<uint8_t> bytes = pattern(100000);
    // Writes of 3 bytes straddle block ends, as no capacity is a multiple of 3, while the single
    // write of 100000 has to cross all the blocks in one call.
    for (const size_t chunk : {size_t{1}, size_t{3}, size_t{1000}, size_t{100000}}) {
        SCOPED_TRACE(chunk);
        MemoryArena arena;
        ExpUnrolledLinkedList list;
        ExpUnrolledLinkedListWriter writer(list, arena);
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            writer.extend_from_slice(Bytes(bytes).subspan(at, std::min(chunk, bytes.size() - at)));
        }
        EXPECT_EQ(list.len, 100000u);
        EXPECT_EQ(read_all(list, arena), bytes);
    }
}

TEST(ExpUnrolledLinkedListTest, InterleavedListsKeepTheirOwnBytes) {
    MemoryArena arena;
    ExpUnrolledLinkedList a;
    ExpUnrolledLinkedList b;
    std::vector<uint8_t> expected_a;
    std::vector<uint8_t> expected_b;
    for (uint32_t i = 0; i < 20000; ++i) {
        // The writer is a temporary: what an append needs to resume is in the list and the arena.
        ExpUnrolledLinkedListWriter(a, arena).write_u32_vint(i);
        VInt::serialize_into_vec(i, expected_a);
        if (i % 3 == 0) {
            // Values up to 19998000 take as many as 4 bytes, so VInts also get split across
            // blocks; the expected bytes come from the separate VInt encoder, which checks the
            // encoding as well.
            ExpUnrolledLinkedListWriter(b, arena).write_u32_vint(i * 1000);
            VInt::serialize_into_vec(i * 1000, expected_b);
        }
    }
    EXPECT_EQ(read_all(a, arena), expected_a);
    EXPECT_EQ(read_all(b, arena), expected_b);
}

}  // namespace
}  // namespace quarrix
