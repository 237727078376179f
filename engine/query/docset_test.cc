/*
 * Checks the contract that document sets share, on short literal id lists whose results can be
 * worked out by hand. One group walks a VecDocSet through buffer filling, seeking and counting,
 * and checks where the cursor rests afterwards. The scorer tests hold EmptyScorer and ConstScorer
 * to the same contract, and the last test follows ownership through a downcast. Walking consumes a
 * set, so every case starts from a fresh one.
 */
#include "engine/query/docset.h"

#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "engine/query/const_scorer.h"
#include "engine/query/downcast.h"
#include "engine/query/empty_query.h"
#include "engine/query/query_testing.h"

namespace quarrix {
namespace {

using testing::VecDocSet;

TEST(DocSetTest, FillBufferWritesUntilFullOrExhausted) {
    struct Case {
        std::vector<DocId> docs;
        size_t written;
        DocId current_after;
    };
    // The buffer holds four ids. With five documents it fills and leaves 5 current; with exactly
    // four, the advance after the last write ends the set, so the full count and exhaustion come
    // together.
    const Case cases[] = {
        {{1, 2}, 2, TERMINATED_DOC},
        {{1, 2, 3, 4}, 4, TERMINATED_DOC},
        {{1, 2, 3, 4, 5}, 4, 5},
        {{}, 0, TERMINATED_DOC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.docs.size());
        VecDocSet set(c.docs);
        std::array<DocId, 4> buffer{};
        ASSERT_EQ(set.fill_buffer(buffer), c.written);
        for (size_t i = 0; i < c.written; ++i) {
            EXPECT_EQ(buffer[i], c.docs[i]);
        }
        EXPECT_EQ(set.doc(), c.current_after);
    }
}

TEST(DocSetTest, DefaultSeekStopsAtTheFirstDocumentNotBelowTheTarget) {
    // Seeking 2 stays on the first document, 3 lands on 5, a second seek to 5 does not move, and
    // 10 runs past 9 to the end.
    VecDocSet set({2, 5, 9});
    EXPECT_EQ(set.seek(2), 2u);
    EXPECT_EQ(set.seek(3), 5u);
    EXPECT_EQ(set.seek(5), 5u);
    EXPECT_EQ(set.seek(10), TERMINATED_DOC);
    EXPECT_EQ(set.advance(), TERMINATED_DOC);
}

TEST(DocSetTest, CountIncludingDeletedConsumesFromTheCurrentDocument) {
    VecDocSet set({0, 3, 4, 8});
    // Moves from 0 to 3, so 3, 4 and 8 are left to count.
    set.advance();
    EXPECT_EQ(set.count_including_deleted(), 3u);
    EXPECT_EQ(set.doc(), TERMINATED_DOC);
    EXPECT_EQ(set.count_including_deleted(), 0u);
}

TEST(EmptyScorerTest, IsExhaustedFromTheStart) {
    EmptyScorer scorer;
    EXPECT_EQ(scorer.doc(), TERMINATED_DOC);
    EXPECT_EQ(scorer.advance(), TERMINATED_DOC);
    EXPECT_EQ(scorer.advance(), TERMINATED_DOC);
    EXPECT_EQ(scorer.seek(3), TERMINATED_DOC);
    EXPECT_EQ(scorer.size_hint(), 0u);
    std::array<DocId, 2> buffer{};
    EXPECT_EQ(scorer.fill_buffer(buffer), 0u);
    EXPECT_EQ(scorer.count_including_deleted(), 0u);
}

TEST(ConstScorerTest, ForwardsTheSetAndScoresEveryDocumentAlike) {
    ConstScorer<VecDocSet> scorer(VecDocSet({1, 4, 6}), 2.5f);
    EXPECT_EQ(scorer.size_hint(), 3u);
    EXPECT_EQ(scorer.doc(), 1u);
    EXPECT_EQ(scorer.score(), 2.5f);
    EXPECT_EQ(scorer.seek(5), 6u);
    EXPECT_EQ(scorer.score(), 2.5f);
    EXPECT_EQ(scorer.advance(), TERMINATED_DOC);
}

TEST(DowncastTest, AnotherTypeComesBackUnchanged) {
    std::unique_ptr<Scorer> boxed = std::make_unique<EmptyScorer>();
    // Kept to show by address that a failed downcast leaves the box alone and a successful one
    // hands over the same object.
    Scorer* const original = boxed.get();

    EXPECT_FALSE(is_exactly<testing::VecScorer>(*boxed));
    EXPECT_EQ(downcast<testing::VecScorer>(boxed), nullptr);
    EXPECT_EQ(boxed.get(), original);

    EXPECT_TRUE(is_exactly<EmptyScorer>(*boxed));
    std::unique_ptr<EmptyScorer> typed = downcast<EmptyScorer>(boxed);
    EXPECT_EQ(typed.get(), original);
    EXPECT_EQ(boxed, nullptr);
}

}  // namespace
}  // namespace quarrix
