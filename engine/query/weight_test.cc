/*
 * Checks the shared scorer walks on small hand-written lists, and the wording of the error for a
 * document that does not match.
 */
#include "engine/query/weight.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/query/query_testing.h"

namespace quarrix {
namespace {

using testing::VecScorer;

TEST(WeightTest, PruningReportsOnlyScoresAboveTheRisingThreshold) {
    VecScorer scorer(
        {{0, 1.0f}, {1, 3.0f}, {2, 2.0f}, {3, 3.0f}, {4, 5.0f}, {5, 5.0f}, {6, 4.0f}, {7, 6.0f}});
    std::vector<DocId> reported;
    for_each_pruning_scorer(scorer, 0.5f, [&](DocId doc, Score score) {
        reported.push_back(doc);
        return score;
    });
    // The threshold goes 0.5, 1, 3, 5, 6: documents 3 and 5 tie with it, and 2 and 6 fall below.
    EXPECT_EQ(reported, (std::vector<DocId>{0, 1, 4, 7}));
}

TEST(WeightTest, ForEachScorerReportsEveryDocumentInOrder) {
    // Zero and negative scores are reported like the rest.
    VecScorer scorer({{2, 1.0f}, {5, 0.0f}, {9, -1.0f}});
    std::vector<std::pair<DocId, Score>> seen;
    for_each_scorer(scorer, [&](DocId doc, Score score) { seen.emplace_back(doc, score); });
    EXPECT_EQ(seen, (std::vector<std::pair<DocId, Score>>{{2, 1.0f}, {5, 0.0f}, {9, -1.0f}}));
}

TEST(WeightTest, DoesNotMatchNamesTheDocument) {
    EXPECT_EQ(does_not_match(7).display(),
              "An invalid argument was passed: 'Document #(7) does not match'");
}

}  // namespace
}  // namespace quarrix
