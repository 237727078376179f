/*
 * Exercises the match-all query, its boosted form, the match-nothing query and the all-documents
 * scorer. The fixture commits one segment, opens a reader on it and leases a searcher; its tests
 * then ask a query for a weight and drive that weight on segment 0. The expectations rest on one
 * distinction: walking a weight hands out deleted ids too, while counting leaves them out. The
 * remaining tests need no index and build their scorers and queries directly.
 */
#include "engine/query/all_query.h"

#include <gtest/gtest.h>

#include "engine/core/searcher.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/query/downcast.h"
#include "engine/query/empty_query.h"
#include "engine/reader/index_reader.h"
#include "engine/reader/search_testing.h"

namespace quarrix {
namespace {

using Hits = std::vector<std::pair<DocId, Score>>;

// One segment of 5 documents, 1 and 3 deleted.
class AllQueryTest : public ::testing::Test {
  protected:
    // The segment is committed before the reader is built because the reader reloads only on
    // request and no test here requests it. The searcher is leased last, from that reader.
    void SetUp() override {
        index_.emplace(Index::create_in_dir(folder_.path(), testing::name_schema()).value());
        const SegmentMeta segment =
            testing::write_named_segment(*index_, {"a", "b", "c", "d", "e"}, {1, 3});
        testing::commit_segments(*index_, {segment}, 2);
        reader_.emplace(index_->reader_builder()
                            .with_searcher_count(1)
                            .with_reload_mode(ReaderReloadMode::ManualReload)
                            .try_into()
                            .value());
        lease_.emplace(reader_->searcher());
    }

    // Collects what the weight offers for segment 0, in the order offered and with no filter for
    // deletions, so a test can compare ids, scores and order at once.
    Hits for_each(const Weight& weight) {
        Hits hits;
        EXPECT_TRUE(
            weight
                .for_each(segment(), [&](DocId doc, Score score) { hits.emplace_back(doc, score); })
                .has_value());
        return hits;
    }
    const Searcher& searcher() { return **lease_; }
    const SegmentReader& segment() { return searcher().segment_reader(0); }

    // Members are destroyed in reverse order: the lease goes back first, then the reader and the
    // index go, and the folder holding their files goes last. Keep this order when adding a
    // member.
    TestTempFolder folder_;
    std::optional<Index> index_;
    std::optional<IndexReader> reader_;
    std::optional<LeasedItem<Searcher>> lease_;
};

TEST_F(AllQueryTest, MatchesEveryIdAndCountsOnlyAliveOnes) {
    const AllQuery query;
    const std::unique_ptr<Weight> weight = query.weight(searcher(), true).value();
    // Ids 1 and 3 are deleted and still expected here, since the walk leaves deletions to its
    // caller. The counts below do apply them: 5 documents less 2 gives 3.
    EXPECT_EQ(for_each(*weight), (Hits{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 1.0f}}));
    EXPECT_EQ(weight->count(segment()).value(), 3u);
    EXPECT_EQ(query.count(searcher()).value(), 3u);
}

TEST_F(AllQueryTest, BoostMultipliesScoresOnlyWhenScoring) {
    const BoostQuery query(std::make_unique<AllQuery>(), 2.0f);
    const std::unique_ptr<Weight> scoring = query.weight(searcher(), true).value();
    // With scoring on, the boost needs a weight of its own to multiply by; the count must stay at
    // 3 whatever the factor.
    EXPECT_TRUE(is_exactly<BoostWeight>(*scoring));
    EXPECT_EQ(for_each(*scoring), (Hits{{0, 2.0f}, {1, 2.0f}, {2, 2.0f}, {3, 2.0f}, {4, 2.0f}}));
    EXPECT_EQ(scoring->count(segment()).value(), 3u);

    // With scoring off the factor cannot show in a result, so the inner query's weight is expected
    // back without a wrapper.
    const std::unique_ptr<Weight> counting = query.weight(searcher(), false).value();
    EXPECT_TRUE(is_exactly<AllWeight>(*counting));
}

TEST_F(AllQueryTest, ExplanationsOfMatchingAndMissingDocuments) {
    const std::unique_ptr<Weight> all = AllQuery().weight(searcher(), true).value();
    const Explanation plain = all->explain(segment(), 4).value();
    EXPECT_EQ(plain.description, "AllQuery");
    EXPECT_EQ(plain.value, 1.0f);

    // Both factors are exact in binary, so 1.0 times the factor can be compared with plain
    // equality. The pair also covers a whole number, printed without a fraction, and a value below
    // one.
    for (const auto& [boost, description] :
         {std::pair{2.0f, "Boost x2 of ..."}, std::pair{0.5f, "Boost x0.5 of ..."}}) {
        SCOPED_TRACE(description);
        const BoostQuery query(std::make_unique<AllQuery>(), boost);
        const std::unique_ptr<Weight> weight = query.weight(searcher(), true).value();
        const Explanation explanation = weight->explain(segment(), 2).value();
        EXPECT_EQ(explanation.description, description);
        EXPECT_EQ(explanation.value, boost);
        ASSERT_EQ(explanation.details.size(), 1u);
        EXPECT_EQ(explanation.details[0].description, "AllQuery");

        // The ids run from 0 to 4, so 7 matches nothing. The boosted weight must pass on an error
        // naming the document rather than explain it with a score of zero.
        const Result<Explanation> missing = weight->explain(segment(), 7);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().display(),
                  "An invalid argument was passed: 'Document #(7) does not match'");
    }
    // 5 is the first id past the end, the neighbour of id 4 that was explained above.
    EXPECT_FALSE(all->explain(segment(), 5).has_value());
    // Document 3 is deleted but still gets an explanation: explaining asks whether the query
    // matches the id, not whether the document is alive.
    EXPECT_EQ(AllQuery().explain(searcher(), DocAddress{0, 3}).value().description, "AllQuery");
}

TEST_F(AllQueryTest, EmptyQueryMatchesNothing) {
    const EmptyQuery query;
    EXPECT_EQ(query.count(searcher()).value(), 0u);
    const std::unique_ptr<Weight> weight = query.weight(searcher(), true).value();
    EXPECT_TRUE(for_each(*weight).empty());
    EXPECT_EQ(weight->count(segment()).value(), 0u);
    // The scorer has to start out exhausted, because callers read doc() before they ever call
    // advance().
    EXPECT_EQ(weight->scorer(segment(), 1.0f).value()->doc(), TERMINATED_DOC);
    // Document 0 exists in the segment, so this refusal comes from the query matching nothing and
    // not from an id out of range.
    EXPECT_EQ(weight->explain(segment(), 0).error().display(),
              "An invalid argument was passed: 'Document #(0) does not match'");
}

TEST(AllDocsScorerTest, SegmentWithoutDocumentsIsExhausted) {
    // With no documents there is no id 0 to start on, so the scorer must be exhausted from
    // construction. With one document it starts on 0 and is exhausted after a single step.
    AllDocsScorer scorer(0);
    EXPECT_EQ(scorer.doc(), TERMINATED_DOC);
    EXPECT_EQ(scorer.advance(), TERMINATED_DOC);
    AllDocsScorer one(1);
    EXPECT_EQ(one.doc(), 0u);
    EXPECT_EQ(one.advance(), TERMINATED_DOC);
    // Advancing an exhausted scorer must leave it on TERMINATED_DOC instead of wrapping round to a
    // small id.
    EXPECT_EQ(one.advance(), TERMINATED_DOC);
}

TEST(QueryDebugTest, TextsOfTheSimpleQueries) {
    const BoostQuery nested(std::make_unique<BoostQuery>(std::make_unique<EmptyQuery>(), 0.5f),
                            3.0f);
    // The pairs own their strings, so the temporary queries may die once the array is built. The
    // last two cases pin the number format: shortest digits that identify the float, padded with
    // zeros and never with an exponent. The float nearest 1e20 is really 100000002004087734272,
    // yet the text shows a 1 and twenty zeros.
    const std::pair<std::string, std::string> cases[] = {
        {AllQuery().debug(), "AllQuery"},
        {EmptyQuery().debug(), "EmptyQuery"},
        {BoostQuery(std::make_unique<AllQuery>(), 2.0f).debug(), "Boost(query=AllQuery, boost=2)"},
        {nested.debug(), "Boost(query=Boost(query=EmptyQuery, boost=0.5), boost=3)"},
        {nested.box_clone()->debug(), "Boost(query=Boost(query=EmptyQuery, boost=0.5), boost=3)"},
        {BoostQuery(std::make_unique<AllQuery>(), 1e20f).debug(),
         "Boost(query=AllQuery, boost=100000000000000000000)"},
        {BoostQuery(std::make_unique<AllQuery>(), 1e-7f).debug(),
         "Boost(query=AllQuery, boost=0.0000001)"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(text, expected);
    }
}

// The counts are answered without walking the ids: they must still be what a walk from the
// scorer's current document would give, and leave the scorer exhausted as a walk does.
TEST(AllDocsScorerTest, CountsMatchAWalkFromTheCurrentDocument) {
    for (const uint32_t max_doc : {0u, 1u, 5u, 64u, 130u}) {
        BitSet bits = BitSet::with_max_value(max_doc);
        // Every third document is alive: for 5 documents these are 0 and 3.
        for (uint32_t doc = 0; doc < max_doc; doc += 3) {
            bits.insert(doc);
        }
        const AliveBitSet alive = AliveBitSet::from_bitset(bits);
        for (const uint32_t advanced : {0u, 1u, 4u}) {
            SCOPED_TRACE(::testing::Message()
                         << max_doc << " documents, " << advanced << " advanced");
            uint32_t walked_all = 0;
            uint32_t walked_alive = 0;
            for (AllDocsScorer walk(max_doc); walk.doc() != TERMINATED_DOC; walk.advance()) {
                // The comparison sees the count before its increment, so the first `advanced`
                // documents are passed over. With 5 documents and 1 advanced, documents 1 to 4
                // remain and only 3 of them is alive, giving walked_alive 1 and walked_all 4.
                if (walked_all++ >= advanced) {
                    walked_alive += alive.is_doc_alive(walk.doc()) ? 1 : 0;
                }
            }
            // Guards the unsigned subtraction: 1 document with 4 advanced must give 0, not a huge
            // number.
            walked_all = walked_all > advanced ? walked_all - advanced : 0;

            // Each count exhausts its scorer, so the two counts need a scorer each.
            AllDocsScorer including(max_doc);
            AllDocsScorer alive_only(max_doc);
            // For the small sizes this steps beyond the end, which must leave the scorer exhausted
            // and its count 0.
            for (uint32_t i = 0; i < advanced; ++i) {
                including.advance();
                alive_only.advance();
            }
            EXPECT_EQ(including.count_including_deleted(), walked_all);
            EXPECT_EQ(alive_only.count(alive), walked_alive);
            EXPECT_EQ(including.doc(), TERMINATED_DOC);
            EXPECT_EQ(alive_only.doc(), TERMINATED_DOC);
            // A second count starts from the exhausted position and finds nothing left, which
            // shows that counting depends on the position and not on the segment size alone.
            EXPECT_EQ(including.count_including_deleted(), 0u);
        }
    }
}
}  // namespace
}  // namespace quarrix
