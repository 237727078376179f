/*
 * Checks the term weight against slower, simpler answers: brute-force scores and an exhaustive
 * walk of each segment. Most tests share one corpus and pick a word by how frequent it is, from
 * very common to absent. Scores are compared for exact equality, so a pruned walk must give the
 * same floats as a full one, not merely close ones. The last test builds its own two segments,
 * whose average lengths differ, to try the block bounds.
 */
#include "engine/query/term_weight.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/query/block_wand.h"
#include "engine/query/search_testing.h"

namespace quarrix {
namespace {

using search_testing::Corpus;
using search_testing::exhaustive;
using search_testing::Hits;
using search_testing::pruned_top;
using search_testing::TopK;

// Built on first use and shared for the whole run; being const, it can serve the tests in any
// order.
const Corpus& corpus() {
    static const Corpus shared(15, 4, 700, 300);
    return shared;
}

// From the most frequent word to one that no document holds.
const std::vector<std::string> WORDS = {"w0", "w1", "w4", "w17", "w60", "w150", "w299", "absent"};

TEST(TermWeightTest, ScoresAreTheFormulaInFloats) {
    for (const std::string& word : WORDS) {
        SCOPED_TRACE(word);
        const auto weight = corpus().term_weight(word);
        const std::vector<Hits> expected = corpus().brute_force(word);
        for (size_t s = 0; s < corpus().readers().size(); ++s) {
            const SegmentReader& reader = corpus().readers()[s];
            EXPECT_EQ(exhaustive(*weight, reader), expected[s]);
            TermScorer scorer = weight->specialized_scorer(reader, 1.0f).value();
            EXPECT_EQ(scorer.size_hint(), expected[s].size());
            uint32_t alive = 0;
            for (const auto& [doc, score] : expected[s]) {
                // The expected hits hold deleted documents too, as does the walk, while count
                // leaves them out.
                alive += reader.is_doc_deleted(doc) ? 0 : 1;
            }
            EXPECT_EQ(weight->count(reader).value(), alive);
        }
    }
}

TEST(TermWeightTest, BoostMultipliesTheWeight) {
    const auto weight = corpus().term_weight("w4");
    const Hits expected = corpus().brute_force("w4", 3.0f)[1];
    Hits boosted;
    TermScorer scorer = weight->specialized_scorer(corpus().readers()[1], 3.0f).value();
    for_each_scorer(scorer, [&](DocId doc, Score score) { boosted.emplace_back(doc, score); });
    EXPECT_EQ(boosted, expected);
    TermScorer zero = weight->specialized_scorer(corpus().readers()[1], 0.0f).value();
    EXPECT_EQ(zero.score(), 0.0f);
}

TEST(TermWeightTest, WithoutScoringEveryMatchScoresTheSame) {
    const auto weight = corpus().term_weight("w1", false);
    // weight 2.2, tf 1, norm 1 under average 1: 2.2 x 1 / (1 + 1.2).
    const Score expected = 2.2f * (1.0f / ((1.0f * 0.75f + 0.25f) * 1.2f + 1.0f));
    const Hits hits = exhaustive(*weight, corpus().readers()[0]);
    ASSERT_EQ(hits.size(), corpus().brute_force("w1")[0].size());
    for (const auto& [doc, score] : hits) {
        ASSERT_EQ(score, expected) << doc;
    }
    TermScorer scorer = weight->specialized_scorer(corpus().readers()[0], 1.0f).value();
    // Without scoring the frequencies are not read; the same term with scoring reads them.
    EXPECT_FALSE(scorer.reads_freqs());
    EXPECT_TRUE(
        corpus().term_weight("w1")->specialized_scorer(corpus().readers()[0], 1.0f)->reads_freqs());
}

// The collector's walk: the threshold rises as the heap fills, and the pruned walk must keep
// exactly the top k of the exhaustive one.
TEST(TermWeightTest, PruningKeepsTheExhaustiveTopK) {
    for (const std::string& word : WORDS) {
        for (const size_t k : {1, 10, 100}) {
            SCOPED_TRACE(word + " top " + std::to_string(k));
            const auto weight = corpus().term_weight(word);
            for (const SegmentReader& reader : corpus().readers()) {
                const Hits pruned = pruned_top(*weight, reader, TopK(k));
                EXPECT_EQ(pruned, TopK::of(exhaustive(*weight, reader), k));
            }
        }
    }
}

// Pruning under a threshold that never rises must report exactly the documents above it.
void expect_pruning_keeps_scores_above(const TermWeight& weight, const SegmentReader& reader,
                                       const Hits& all, Score threshold) {
    Hits expected;
    for (const auto& hit : all) {
        // Strictly above, so documents that tie with the threshold are expected to be left out.
        if (hit.second > threshold) {
            expected.push_back(hit);
        }
    }
    Hits reported;
    ASSERT_TRUE(weight
                    .for_each_pruning(threshold, reader,
                                      [&](DocId doc, Score score) {
                                          reported.emplace_back(doc, score);
                                          // Handing back the same threshold keeps it fixed, so the
                                          // result does not depend on the order of the hits.
                                          return threshold;
                                      })
                    .has_value());
    EXPECT_EQ(reported, expected);
}

TEST(TermWeightTest, PruningReportsOnlyScoresAboveAFixedThreshold) {
    const auto weight = corpus().term_weight("w1");
    const SegmentReader& reader = corpus().readers()[2];
    const Hits all = exhaustive(*weight, reader);
    ASSERT_FALSE(all.empty());
    // The threshold is the score of a real hit, the middle one in document order, so at least one
    // document ties with it and must not be reported.
    expect_pruning_keeps_scores_above(*weight, reader, all, all[all.size() / 2].second);
}

// High thresholds pass over runs of whole blocks by their stored maxima and leave the tail
// unscanned when none of its documents can beat them: the reported documents must still be
// exactly those above the threshold, in every segment.
TEST(TermWeightTest, HighFixedThresholdsSkipBlocksAndKeepEveryDocumentAbove) {
    for (const char* word : {"w0", "w1", "w17", "w150"}) {
        const auto weight = corpus().term_weight(word);
        for (size_t s = 0; s < corpus().readers().size(); ++s) {
            const SegmentReader& reader = corpus().readers()[s];
            const Hits all = exhaustive(*weight, reader);
            // A rare word may miss a segment; with no scores, size() - 1 below would wrap around.
            if (all.empty()) {
                continue;
            }
            std::vector<Score> scores;
            for (const auto& hit : all) {
                scores.push_back(hit.second);
            }
            std::sort(scores.begin(), scores.end());
            // At 1.0 the threshold is the best score itself, so nothing may be reported.
            for (const double quantile : {0.9, 0.99, 1.0}) {
                SCOPED_TRACE(std::string(word) + " segment " + std::to_string(s) + " quantile " +
                             std::to_string(quantile));
                // With 201 scores the indexes are 180, 198 and 200.
                const auto at =
                    static_cast<size_t>(quantile * static_cast<double>(scores.size() - 1));
                expect_pruning_keeps_scores_above(*weight, reader, all, scores[at]);
            }
        }
    }
}

TEST(TermWeightTest, ExplainsMatchesAndRefusesTheRest) {
    const auto weight = corpus().term_weight("w17");
    const SegmentReader& reader = corpus().readers()[0];
    const Hits hits = exhaustive(*weight, reader);
    // Two hits make the first and the last different documents, so explain is tried at both ends
    // of the postings.
    ASSERT_GE(hits.size(), 2u);
    for (const auto& [doc, score] : {hits.front(), hits.back()}) {
        const Explanation explanation = weight->explain(reader, doc).value();
        EXPECT_EQ(explanation.description, "TermQuery, product of...");
        EXPECT_EQ(explanation.value, score);
        ASSERT_EQ(explanation.context.size(), 1u);
        EXPECT_EQ(explanation.context[0], "Term=" + corpus().term("w17").debug());
    }
    // Finds the smallest id that is no hit: hits 0, 1 and 3 give 2.
    DocId missing = 0;
    while (std::any_of(hits.begin(), hits.end(),
                       [&](const auto& hit) { return hit.first == missing; })) {
        ++missing;
    }
    const auto refused = weight->explain(reader, missing);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().display().find(fmt::format("Document #({}) does not match", missing)),
              std::string::npos)
        << refused.error().display();
    EXPECT_FALSE(corpus().term_weight("absent")->explain(reader, 7).has_value());
}

// A segment of short documents and one of long ones: each block stores its best pair under
// its own segment's average, but the search scores under the average of both.
TEST(TermWeightTest, BlockBoundsHoldWhenSegmentAveragesDiffer) {
    // Exactly 128 documents fill one block, so it has a stored maximum. The first 127 have one
    // token; the last has ten, three of them the term.
    std::vector<std::string> short_docs(127, "t");
    short_docs.push_back("t t t x x x x x x x");
    std::vector<std::string> long_docs;
    std::string long_text;
    for (int i = 0; i < 40; ++i) {
        long_text += "y ";
    }
    // Forty tokens a document raise the average over both segments to 5257 / 256, about 20.5,
    // against about 1.07 in the first alone.
    for (int i = 0; i < 128; ++i) {
        long_docs.push_back(long_text);
    }
    const Corpus two({short_docs, long_docs});
    const auto weight = two.term_weight("t");
    const SegmentReader& reader = two.readers()[0];
    const Hits all = exhaustive(*weight, reader);
    ASSERT_EQ(all.size(), 128u);
    // Hits run in id order, so the last is the ten-token document. Under the joint average its tf
    // part is about 3 / 3.74 = 0.80 against 1 / 1.34 = 0.74 for the others; under the segment's
    // own average it is about 0.26 against 0.47, which is why the block stores the other pair.
    const Score best = all.back().second;
    ASSERT_GT(best, all.front().second);

    // The stored pair (norm 1, tf 1), scored as written, misses the last document.
    TermScorer scorer = weight->specialized_scorer(reader, 1.0f).value();
    const FieldNormReader norms = reader.get_fieldnorms_reader(two.body).value();
    SegmentPostings postings = *reader.inverted_index(two.body)
                                    .value()
                                    ->read_postings(two.term("t"), IndexRecordOption::Freq)
                                    .value();
    // Scoring the stored pair with the weight of the whole search gives the short documents'
    // score, which is too low to bound the block.
    const Score literal = postings.block_cursor().block_max_score(norms, weight->bm25_weight());
    ASSERT_LT(literal, best);
    EXPECT_GE(scorer.block_score_bound(), best);

    // A collector whose threshold sits just above the literal bound still gets that document.
    TopK top(1);
    // The heap of one is filled with a score just above that literal value, so a walk bounded by
    // it would skip the block and return this placeholder.
    top.offer(0, std::nextafter(literal, 10.0f));
    EXPECT_EQ(pruned_top(*weight, reader, top), (Hits{all.back()}));
}

}  // namespace
}  // namespace quarrix
