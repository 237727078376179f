/*
 * Checks the BM25 arithmetic bit for bit on small inputs worked out by hand, then the block bound
 * on random blocks. The fixed cases go from idf to weight, norm cache, score and explanation, and
 * cover a zero average norm. The random test picks a block's stored pair as a segment would,
 * scores it with the weight from for_block_bounds, and requires that no pair of the block scores
 * higher under the searcher's average.
 */
#include "engine/query/bm25.h"

#include <bit>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

// Expected values were computed step by step with every intermediate rounded to a 32-bit
// float; comparing bits catches a step done in double or in another order.
uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

TEST(Bm25WeightTest, IdfIsComputedInFloats) {
    // (10 - 1 + 0.5) / (1 + 0.5) is about 6.333, and ln(7.333) is about 1.992.
    EXPECT_EQ(bits(bm25_idf(1, 10)), 0x3FFF07F4u);
    EXPECT_EQ(bits(bm25_idf(0, 0)), 0x3F317218u);  // ln 2
    // The counts are unsigned, so 10 - 11 would wrap to a huge number if the check did not stop it
    // first.
    EXPECT_THROW(bm25_idf(11, 10), Panic);
}

TEST(Bm25WeightTest, OneTermWeightTableAndBound) {
    const Bm25Weight weight = Bm25Weight::for_one_term(1, 10, 5.0f);
    EXPECT_EQ(bits(weight.weight()), 0x408C4460u);
    // With an average of 5, norm 0 gives 0.25 x 1.2 = 0.3, and norm 42 gives (42 x 0.75 / 5 +
    // 0.25) x 1.2 = 7.86.
    EXPECT_EQ(bits(weight.cache()[0]), 0x3E99999Au);    // norm 0
    EXPECT_EQ(bits(weight.cache()[41]), 0x40FB8520u);   // norm 42
    EXPECT_EQ(bits(weight.cache()[255]), 0x4DACCCCDu);  // norm 2013265944
    // 3 / (7.86 + 3) is about 0.276; times the weight of about 4.383 it gives the score of about
    // 1.211 on the next line.
    EXPECT_EQ(bits(weight.term_freq_factor(41, 3)), 0x3E8D6FBCu);
    EXPECT_EQ(bits(weight.score(41, 3)), 0x3F9AFDC3u);
    // At the largest norm the constant part vanishes and the factor is close to 1 / (1 + 0.9 / 5),
    // about 0.847, hence a bound of about 3.715.
    EXPECT_EQ(bits(weight.max_score()), 0x406DBDA6u);
    EXPECT_EQ(weight.idf_explanation().details.size(), 2u);
    EXPECT_EQ(weight.idf_explanation().details[1].value, 10.0f);
}

TEST(Bm25WeightTest, BoostScalesOnlyTheWeight) {
    const Bm25Weight weight = Bm25Weight::for_one_term(3, 100, 7.0f);
    const Bm25Weight boosted = weight.boost_by(2.0f);
    EXPECT_EQ(boosted.weight(), weight.weight() * 2.0f);
    EXPECT_EQ(boosted.cache(), weight.cache());
    EXPECT_EQ(boosted.term_freq_factor(10, 2), weight.term_freq_factor(10, 2));
}

TEST(Bm25WeightTest, ExplanationListsItsFactors) {
    const Bm25Weight weight = Bm25Weight::for_one_term(1, 10, 5.0f);
    const Explanation explanation = weight.explain(41, 3);
    EXPECT_EQ(explanation.description, "TermQuery, product of...");
    // Exact equality holds because explain multiplies the same weight by the same factor as score
    // does.
    EXPECT_EQ(explanation.value, weight.score(41, 3));
    ASSERT_EQ(explanation.details.size(), 3u);
    EXPECT_EQ(explanation.details[0].description, "(K1+1)");
    EXPECT_EQ(explanation.details[1].description,
              "idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))");
    const Explanation& tf = explanation.details[2];
    ASSERT_EQ(tf.details.size(), 5u);
    EXPECT_EQ(tf.details[3].description, "dl, length of field");
    // The explanation shows the decoded norm, 42, not the id 41 it was given.
    EXPECT_EQ(tf.details[3].value, 42.0f);
    EXPECT_EQ(tf.details[4].value, 5.0f);
}

TEST(Bm25WeightTest, AverageOfZeroCountsAsOne) {
    const Bm25Weight zero = Bm25Weight::for_one_term(2, 10, 0.0f);
    const Bm25Weight one = Bm25Weight::for_one_term(2, 10, 1.0f);
    EXPECT_EQ(zero.cache(), one.cache());
    EXPECT_EQ(zero.average_fieldnorm(), 1.0f);
    for (const uint8_t id : {0, 1, 200, 255}) {
        EXPECT_FALSE(std::isnan(zero.score(id, 1)));
    }
    // Here the segment's zero average is replaced by 1 as well, which equals the weight's own
    // average, so the cache comes back unscaled.
    EXPECT_FALSE(std::isnan(zero.for_block_bounds(0.0f).score(7, 3)));
}

// The pair a block stores: the best term-frequency factor under the segment's own average,
// the later pair winning a tie, as the postings writer picks it.
std::pair<uint8_t, uint32_t> stored_block_max(
    const std::vector<std::pair<uint8_t, uint32_t>>& block, float segment_average) {
    // The counts 5 and 100 do not matter: the term-frequency factor depends on the average norm
    // alone, not on the idf.
    const Bm25Weight segment_weight = Bm25Weight::for_one_term(5, 100, segment_average);
    std::pair<uint8_t, uint32_t> best{0, 0};
    float best_factor = -1.0f;
    for (const auto& [id, tf] : block) {
        const float factor = segment_weight.term_freq_factor(id, tf);
        // Starting below zero lets the first pair in, and the equality lets a later pair replace
        // an equal one.
        if (factor >= best_factor) {
            best_factor = factor;
            best = {id, tf};
        }
    }
    return best;
}

// Searching several segments scores under their common average. The stored pair scored
// under that average is no bound of the block when the segment's average differs; scored by
// the block-bound weight it is.
TEST(Bm25WeightTest, BlockBoundsHoldUnderTheSearchersAverage) {
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(15);
    std::uniform_real_distribution<float> average(0.5f, 60.0f);
    std::uniform_int_distribution<int> id(0, 80);
    std::uniform_int_distribution<uint32_t> tf(1, 12);
    int literal_misses = 0;
    for (int round = 0; round < 2000; ++round) {
        const float segment_average = average(rng);
        // One round in ten uses equal averages, to reach the early return of for_block_bounds that
        // leaves the cache unscaled.
        const float searcher_average = round % 10 == 0 ? segment_average : average(rng);
        std::vector<std::pair<uint8_t, uint32_t>> block;
        for (int i = 0; i < 16; ++i) {
            block.emplace_back(static_cast<uint8_t>(id(rng)), tf(rng));
        }
        const auto [max_id, max_tf] = stored_block_max(block, segment_average);
        const Bm25Weight searching =
            Bm25Weight::for_one_term(7, 300, searcher_average).boost_by(1.5f);
        const float literal = searching.score(max_id, max_tf);
        const float bound = searching.for_block_bounds(segment_average).score(max_id, max_tf);
        bool missed = false;
        for (const auto& [doc_id, doc_tf] : block) {
            const float score = searching.score(doc_id, doc_tf);
            missed = missed || score > literal;
            ASSERT_LE(score, bound) << "segment average " << segment_average
                                    << ", searcher average " << searcher_average;
        }
        literal_misses += missed ? 1 : 0;
        if (segment_average == searcher_average) {
            // With equal averages the bound must be tight to the bit, not merely high enough.
            EXPECT_EQ(bound, literal);
        }
    }
    // Proves the rounds do exercise the problem: in at least one, some pair outscored the stored
    // one under the searcher's average, so the plain score would have failed as a bound.
    EXPECT_GT(literal_misses, 0);
}

}  // namespace
}  // namespace quarrix
