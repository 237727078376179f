/*
 * Checks the bit set against its serialised form and the rules at its edges. Sets are filled in
 * memory, written to a byte vector and opened again from those bytes, so the read-only side is
 * mostly tested on what the writer produced; two tests hand it raw bytes instead. Bounds sit on
 * either side of 64-bit word limits, and a stopped thread is seen as a thrown Panic.
 */
#include "engine/common/bitset.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

// EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that returns a
// value.
std::vector<uint8_t> serialized(const BitSet& set) {
    VecWriter writer;
    EXPECT_TRUE(set.serialize(writer).has_value());
    return writer.take();
}

ReadOnlyBitSet read_only(const BitSet& set) {
    return ReadOnlyBitSet::open(OwnedBytes::from_vec(serialized(set))).value();
}

TEST(BitSetTest, FullSetsFillExactlyTheirBound) {
    const BitSet empty = BitSet::with_max_value_and_full(0);
    EXPECT_EQ(empty.num_words(), 0u);
    EXPECT_EQ(empty.len(), 0u);

    const BitSet one_word = BitSet::with_max_value_and_full(64);
    ASSERT_EQ(one_word.num_words(), 1u);
    EXPECT_EQ(one_word.tinyset(0), ~uint64_t{0});
    EXPECT_EQ(one_word.len(), 64u);

    // (65 + 63) / 64 = 2 words, the second holding element 64 alone, at bit 0.
    const BitSet two_words = BitSet::with_max_value_and_full(65);
    ASSERT_EQ(two_words.num_words(), 2u);
    EXPECT_EQ(two_words.tinyset(1), 1u);
    EXPECT_EQ(two_words.len(), 65u);
}

TEST(BitSetTest, SerialisesBoundThenWords) {
    EXPECT_EQ(serialized(BitSet::with_max_value(0)), (std::vector<uint8_t>{0, 0, 0, 0}));

    BitSet set = BitSet::with_max_value(70);
    set.insert(0);
    set.insert(65);
    // 70 in four bytes, then word 0 with bit 0 set. Element 65 is bit 1 of word 1, so the 2 stands
    // at byte 4 + 8 = 12.
    const std::vector<uint8_t> expected = {70, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                           0,  0, 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(serialized(set), expected);
    EXPECT_EQ(read_only(set).iter(), (std::vector<uint32_t>{0, 65}));
}

TEST(BitSetTest, CountsEachElementOnce) {
    BitSet set = BitSet::with_max_value(10);
    set.insert(3);
    set.insert(3);
    EXPECT_EQ(set.len(), 1u);
    // Removing an absent element must not lower the count.
    set.remove(4);
    EXPECT_EQ(set.len(), 1u);
    set.remove(3);
    EXPECT_EQ(set.len(), 0u);
    EXPECT_FALSE(set.contains(3));
}

TEST(BitSetTest, ElementOutsideTheWordsStopsTheThread) {
    BitSet set = BitSet::with_max_value(64);
    EXPECT_THROW(set.insert(64), Panic);
    EXPECT_THROW(set.tinyset(1), Panic);
    // Bucket 1 equals num_words() and would be accepted; 2 is the first one refused.
    EXPECT_THROW(set.first_non_empty_bucket(2), Panic);
}

// Past the bound the 32-bit word count wraps to nothing: a "full" set would write its last
// word before its first.
TEST(BitSetTest, BoundWhoseWordCountWrapsStopsTheThread) {
    // MAX_VALUE + 1 is 0xFFFFFFC1, and adding 63 gives exactly 2^32.
    for (const uint32_t max_value : {BitSet::MAX_VALUE + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(max_value);
        EXPECT_THROW((void)BitSet::with_max_value_and_full(max_value), Panic);
        EXPECT_THROW((void)BitSet::with_max_value(max_value), Panic);
    }
}

TEST(BitSetTest, FindsFirstNonEmptyBucket) {
    BitSet set = BitSet::with_max_value(300);
    // Word 200 / 64 = 3 of five, so a search from bucket 4 still has one empty word to look at.
    set.insert(200);
    EXPECT_EQ(set.first_non_empty_bucket(0), 3u);
    EXPECT_EQ(set.first_non_empty_bucket(3), 3u);
    EXPECT_EQ(set.first_non_empty_bucket(4), std::nullopt);
    EXPECT_EQ(set.first_non_empty_bucket(set.num_words()), std::nullopt);
}

TEST(ReadOnlyBitSetTest, NeverYieldsBitsAtOrAboveTheBound) {
    // Bound 3, but the word has bits 0, 2, 3 and 63 set.
    std::vector<uint8_t> bytes = {3, 0, 0, 0, 0x0D, 0, 0, 0, 0, 0, 0, 0x80};
    const ReadOnlyBitSet set = ReadOnlyBitSet::open(OwnedBytes::from_vec(bytes)).value();
    EXPECT_EQ(set.iter(), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(set.len(), 2u);
    EXPECT_TRUE(set.contains(2));
    EXPECT_FALSE(set.contains(1));
}

TEST(ReadOnlyBitSetTest, MalformedBytesAreCorrupt) {
    // 0 and 3 bytes cannot hold the header; 5 and 11 leave 1 and 7 bytes, not a whole word.
    for (size_t size : {0u, 3u, 5u, 11u}) {
        SCOPED_TRACE(size);
        auto result = ReadOnlyBitSet::open(OwnedBytes::from_vec(std::vector<uint8_t>(size, 0)));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidData);
    }
}

TEST(BitSetTest, IntersectionsAreWordwiseAnds) {
    BitSet a = BitSet::with_max_value_and_full(130);
    BitSet b = BitSet::with_max_value(130);
    for (uint32_t e : {1u, 64u, 129u}) {
        b.insert(e);
    }
    // Now 64 is in b alone and 0 in a alone, so neither may survive the AND.
    a.remove(64);

    const ReadOnlyBitSet both = intersect_bitsets(read_only(a), read_only(b));
    EXPECT_EQ(both.max_value(), 130u);
    EXPECT_EQ(both.iter(), (std::vector<uint32_t>{1, 129}));

    a.intersect_update(read_only(b));
    EXPECT_EQ(a.len(), 2u);
    EXPECT_TRUE(a.contains(129));
    EXPECT_FALSE(a.contains(0));

    EXPECT_THROW(intersect_bitsets(read_only(BitSet::with_max_value(64)), read_only(b)), Panic);
}

}  // namespace
}  // namespace quarrix
