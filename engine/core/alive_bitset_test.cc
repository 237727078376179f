/*
 * Checks AliveBitSet when built from a BitSet, when opened from serialised bytes and when two sets
 * are intersected. The sets start full and lose a few documents, so an expected count is the size
 * of the range minus the distinct deletes.
 */
#include "engine/core/alive_bitset.h"

#include <vector>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

AliveBitSet alive_except(uint32_t max_doc, const std::vector<DocId>& deleted) {
    BitSet bitset = BitSet::with_max_value_and_full(max_doc);
    for (const DocId doc : deleted) {
        bitset.remove(doc);
    }
    return AliveBitSet::from_bitset(bitset);
}

TEST(AliveBitSet, CountsAndListsTheSetBitsAcrossWords) {
    // 130 documents: two full words and a partial one, deletes in each.
    const AliveBitSet alive = alive_except(130, {0, 63, 64, 129});
    EXPECT_EQ(alive.max_value(), 130u);
    EXPECT_EQ(alive.alive_count(), 126u);
    EXPECT_FALSE(alive.is_doc_alive(63));
    EXPECT_TRUE(alive.is_doc_alive(65));
    const std::vector<DocId> docs = alive.alive_docs();
    ASSERT_EQ(docs.size(), 126u);
    EXPECT_EQ(docs.front(), 1u);
    EXPECT_EQ(docs.back(), 128u);
}

TEST(AliveBitSet, OpensTheSerialisedFormAndRefusesShortBodies) {
    BitSet bitset = BitSet::with_max_value_and_full(70);
    bitset.remove(3);
    VecWriter writer;
    ASSERT_TRUE(bitset.serialize(writer).has_value());
    std::vector<uint8_t> bytes = writer.take();

    const auto opened = AliveBitSet::open(OwnedBytes::from_vec(bytes));
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    EXPECT_EQ(opened->alive_count(), 69u);
    EXPECT_TRUE(opened->is_deleted(3));

    // A header that promises 70 documents over one word would read past the file.
    bytes.resize(4 + 8);
    const auto truncated = AliveBitSet::open(OwnedBytes::from_vec(bytes));
    ASSERT_FALSE(truncated.has_value());
    EXPECT_EQ(truncated.error().kind(), IoErrorKind::InvalidData);
    // Two bytes do not even fill the 4-byte header.
    EXPECT_FALSE(AliveBitSet::open(OwnedBytes::from_vec({1, 0})).has_value());
}

TEST(AliveBitSet, IntersectionKeepsWhatIsAliveInBoth) {
    const AliveBitSet a = alive_except(100, {1, 2});
    const AliveBitSet b = alive_except(100, {2, 99});
    const AliveBitSet both = intersect_alive_bitsets(a, b);
    // Document 2 is deleted in both sets but counts once: 100 - 3 = 97.
    EXPECT_EQ(both.alive_count(), 97u);
    for (const DocId doc : {1u, 2u, 99u}) {
        EXPECT_TRUE(both.is_deleted(doc)) << doc;
    }

    // A missing set leaves the other as it is (100 - 2 = 98); two missing sets give no set, not a
    // full one.
    EXPECT_EQ(intersect_alive_bitset(a, std::nullopt)->alive_count(), 98u);
    EXPECT_EQ(intersect_alive_bitset(std::nullopt, b)->alive_count(), 98u);
    EXPECT_EQ(intersect_alive_bitset(a, b)->alive_count(), 97u);
    EXPECT_FALSE(intersect_alive_bitset(std::nullopt, std::nullopt).has_value());
}

}  // namespace
}  // namespace quarrix
