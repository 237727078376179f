#include "engine/query/bm25.h"

#include <gtest/gtest.h>

#include <bit>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

// Expected values were computed step by step with every intermediate rounded to a 32-bit
// float; comparing bits catches a step done in double or in another order.
uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

TEST(Bm25WeightTest, IdfIsComputedInFloats) {
    EXPECT_EQ(bits(bm25_idf(1, 10)), 0x3FFF07F4u);
    EXPECT_EQ(bits(bm25_idf(0, 0)), 0x3F317218u);  // ln 2
    EXPECT_THROW(bm25_idf(11, 10), Panic);
}

TEST(Bm25WeightTest, OneTermWeightTableAndBound) {
    const Bm25Weight weight = Bm25Weight::for_one_term(1, 10, 5.0f);
    EXPECT_EQ(bits(weight.weight()), 0x408C4460u);
    EXPECT_EQ(bits(weight.cache()[0]), 0x3E99999Au);    // norm 0
    EXPECT_EQ(bits(weight.cache()[41]), 0x40FB8520u);   // norm 42
    EXPECT_EQ(bits(weight.cache()[255]), 0x4DACCCCDu);  // norm 2013265944
    EXPECT_EQ(bits(weight.term_freq_factor(41, 3)), 0x3E8D6FBCu);
    EXPECT_EQ(bits(weight.score(41, 3)), 0x3F9AFDC3u);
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
    EXPECT_EQ(explanation.value, weight.score(41, 3));
    ASSERT_EQ(explanation.details.size(), 3u);
    EXPECT_EQ(explanation.details[0].description, "(K1+1)");
    EXPECT_EQ(explanation.details[1].description,
              "idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))");
    const Explanation& tf = explanation.details[2];
    ASSERT_EQ(tf.details.size(), 5u);
    EXPECT_EQ(tf.details[3].description, "dl, length of field");
    EXPECT_EQ(tf.details[3].value, 42.0f);
    EXPECT_EQ(tf.details[4].value, 5.0f);
}

}  // namespace
}  // namespace quarrix
