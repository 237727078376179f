/*
 * Checks BitSetDocSet against small sets written out by hand and against a sorted model filled
 * from a seeded generator. make_set builds the set under test and walk drains it. A drained set
 * cannot be rewound, so a new one is built for each path followed.
 */
#include "engine/docset/bitset_docset.h"

#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

BitSetDocSet make_set(uint32_t max_value, const std::vector<uint32_t>& elements) {
    BitSet bits = BitSet::with_max_value(max_value);
    for (uint32_t e : elements) {
        bits.insert(e);
    }
    return BitSetDocSet(std::move(bits));
}

// Starts at doc(), since a new set already stands on its first element; calling advance first
// would lose it.
std::vector<DocId> walk(BitSetDocSet& set) {
    std::vector<DocId> out;
    for (DocId d = set.doc(); d != TERMINATED_DOC; d = set.advance()) {
        out.push_back(d);
    }
    return out;
}

TEST(BitSetDocSetTest, SeekJumpsToTheTargetWord) {
    BitSetDocSet set = make_set(200, {3, 64, 130});
    EXPECT_EQ(set.size_hint(), 3u);
    EXPECT_EQ(set.doc(), 3u);
    // 4 lies in the same word as 3, so this steps out of word 0 and on to 64; the next seek asks
    // for the current document and stays.
    EXPECT_EQ(set.seek(4), 64u);
    EXPECT_EQ(set.seek(64), 64u);
    // 130 is bit 2 of word 2 and the mask keeps bits 3 and up, so nothing is left.
    EXPECT_EQ(set.seek(131), TERMINATED_DOC);
    EXPECT_EQ(set.advance(), TERMINATED_DOC);

    BitSetDocSet fresh = make_set(200, {3, 64, 130});
    EXPECT_EQ(fresh.seek(250), TERMINATED_DOC);

    BitSetDocSet gap = make_set(200, {3, 64, 130});
    EXPECT_EQ(gap.seek(65), 130u);
    EXPECT_EQ(gap.advance(), TERMINATED_DOC);
}

TEST(BitSetDocSetTest, EmptySetsAreExhaustedFromTheStart) {
    // 0 returns early from the constructor; the others search the words and find none filled.
    for (uint32_t max_value : {0u, 1u, 64u, 1000u}) {
        SCOPED_TRACE(max_value);
        BitSetDocSet set = make_set(max_value, {});
        EXPECT_EQ(set.doc(), TERMINATED_DOC);
        EXPECT_EQ(set.advance(), TERMINATED_DOC);
        EXPECT_EQ(set.size_hint(), 0u);
    }
}

TEST(BitSetDocSetTest, WalksAndSeeksLikeASortedList) {
    std::mt19937 rng(7);
    for (uint32_t max_value : {1u, 63u, 64u, 65u, 500u, 4096u}) {
        for (double density : {0.001, 0.05, 0.5, 1.0}) {
            SCOPED_TRACE(testing::Message() << max_value << " " << density);
            std::bernoulli_distribution keep(density);
            std::vector<uint32_t> elements;
            for (uint32_t e = 0; e < max_value; ++e) {
                if (keep(rng)) {
                    elements.push_back(e);
                }
            }
            BitSetDocSet all = make_set(max_value, elements);
            EXPECT_EQ(walk(all), std::vector<DocId>(elements.begin(), elements.end()));

            const std::set<uint32_t> model(elements.begin(), elements.end());
            BitSetDocSet set = make_set(max_value, elements);
            std::uniform_int_distribution<uint32_t> step(0, 150);
            DocId target = 0;
            while (set.doc() != TERMINATED_DOC) {
                // Never behind the current document: there seek stays put, while lower_bound would
                // name an earlier element.
                target = std::max(target + step(rng), set.doc());
                const auto it = model.lower_bound(target);
                const DocId expected = it == model.end() ? TERMINATED_DOC : *it;
                ASSERT_EQ(set.seek(target), expected) << "target " << target;
            }
        }
    }
}

}  // namespace
}  // namespace quarrix
