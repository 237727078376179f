/*
 * Runs the per-segment heap and the TopDocs collector against hand-ranked lists, then against
 * slower reference rankings. The heap tests feed hits through collect(), which drives a
 * TopSegmentCollector by the pruning walk, or call the collector directly to watch its threshold
 * move. The merge tests hand TopDocs ready-made per-segment lists, so they need no index. The last
 * test builds real corpora and holds three routes to one ranking: segments collected and merged,
 * one walk over the segments in order, and a search on a single-thread executor.
 */
#include "engine/collector/top_score_collector.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/query/boolean_query.h"
#include "engine/query/phrase_query.h"
#include "engine/query/query_testing.h"
#include "engine/query/search_testing.h"
#include "engine/query/term_query.h"

namespace quarrix {
namespace {

using Hits = std::vector<std::pair<DocId, Score>>;

// What collect_segment does for a segment without deletes, driven by the default pruning walk.
ScoredAddresses collect(const Hits& hits, size_t capacity, uint32_t segment_ord = 0) {
    testing::VecScorer scorer(hits);
    TopSegmentCollector collector(capacity, segment_ord, hits.size());
    // What collect returns is handed back to the walk as its new threshold, which keeps the
    // collector's precondition: only scores strictly above the threshold reach it.
    for_each_pruning_scorer(scorer, LOWEST_THRESHOLD,
                            [&](DocId doc, Score score) { return collector.collect(doc, score); });
    // harvest() can be called only on an rvalue, so the collector is given up here.
    return std::move(collector).harvest();
}

// Best first; equal scores by address.
ScoredAddresses brute_force(ScoredAddresses all, size_t n) {
    // Scores must not be NaN here: the comparison would then no longer be a consistent order for
    // the sort.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // The minimum matters because resize would otherwise pad a short list with default entries.
    all.resize(std::min(n, all.size()));
    return all;
}

TEST(TopSegmentCollectorTest, TiesKeepTheLowestDocuments) {
    // Documents 0, 1 and 2 fill the heap and leave the threshold at 1.0. Document 3 replaces
    // document 0 and raises it to 2.0, so document 4, which only equals it, stays out and the
    // lowest three ties remain.
    const Hits hits = {{0, 1.0f}, {1, 2.0f}, {2, 2.0f}, {3, 2.0f}, {4, 2.0f}, {5, 0.5f}};
    const ScoredAddresses top = collect(hits, 3, 4);
    EXPECT_EQ(top, (ScoredAddresses{{2.0f, {4, 1}}, {2.0f, {4, 2}}, {2.0f, {4, 3}}}));
}

TEST(TopSegmentCollectorTest, ThresholdStaysLowestUntilTheHeapIsFull) {
    TopSegmentCollector collector(3, 0, 100);
    EXPECT_EQ(collector.collect(0, 5.0f), LOWEST_THRESHOLD);
    EXPECT_EQ(collector.collect(1, 1.0f), LOWEST_THRESHOLD);
    // The third document fills the heap with 5.0, 1.0 and 3.0, so the worst of them becomes the
    // threshold.
    EXPECT_EQ(collector.collect(2, 3.0f), 1.0f);
    // Offered only above the threshold: replaces the worst kept without comparing.
    EXPECT_EQ(collector.collect(3, 2.0f), 2.0f);
    // The heap holds 5.0, 3.0 and 2.0 by now; 9.0 pushes out 2.0 and leaves 3.0 as the worst.
    EXPECT_EQ(collector.collect(4, 9.0f), 3.0f);
    EXPECT_EQ(std::move(collector).harvest(),
              (ScoredAddresses{{9.0f, {0, 4}}, {5.0f, {0, 0}}, {3.0f, {0, 2}}}));
}

TEST(TopSegmentCollectorTest, FewerMatchesThanCapacityAreAllKeptBestFirst) {
    // Three hits never fill ten places, so the threshold stays at its lowest and nothing is
    // pruned.
    const ScoredAddresses top = collect({{3, 0.5f}, {8, 4.0f}, {9, 4.0f}}, 10);
    EXPECT_EQ(top, (ScoredAddresses{{4.0f, {0, 8}}, {4.0f, {0, 9}}, {0.5f, {0, 3}}}));
}

TEST(TopSegmentCollectorTest, AgreesWithSortingEverything) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(11);
    // Document ids step by 1 to 3 below 200, which gives at least 67 hits and at most 200.
    // Capacities up to 17 therefore overflow, while 300 keeps everything.
    for (size_t capacity : {1u, 2u, 5u, 17u, 300u}) {
        // One distinct score makes all hits tie at 0, three give long runs of ties, and a thousand
        // leave ties rare.
        for (int distinct_scores : {1, 3, 1000}) {
            SCOPED_TRACE(::testing::Message() << capacity << " " << distinct_scores);
            std::uniform_int_distribution<int> score_of(0, distinct_scores - 1);
            Hits hits;
            ScoredAddresses all;
            for (DocId doc = 0; doc < 200; doc += 1 + rng() % 3) {
                // Multiples of 0.25 in this range are exact floats, so equal draws tie exactly.
                const Score score = static_cast<Score>(score_of(rng)) * 0.25f;
                hits.emplace_back(doc, score);
                all.emplace_back(score, DocAddress{0, doc});
            }
            EXPECT_EQ(collect(hits, capacity), brute_force(all, capacity));
        }
    }
}

TEST(TopSegmentCollectorTest, HugeCapacityReservesOnlyWhatTheSegmentCanOffer) {
    // Reserving SIZE_MAX entries would throw; the segment's bound keeps it small.
    TopSegmentCollector collector(SIZE_MAX, 0, 4);
    collector.collect(1, 1.0f);
    EXPECT_EQ(std::move(collector).harvest(), (ScoredAddresses{{1.0f, {0, 1}}}));
}

TEST(TopDocsTest, ZeroLimitIsRefused) {
    try {
        TopDocs::with_limit(0);
        FAIL() << "a limit of 0 was accepted";
    } catch (const Panic& panic) {
        EXPECT_EQ(panic.message(), "Limit must be strictly greater than 0.");
    }
}

TEST(TopDocsTest, MergeRanksEqualScoresByAddress) {
    const TopDocs top = TopDocs::with_limit(4);
    // Six candidates compete for four places. The three scores of 3.0 rank by segment first, so
    // document 5 of segment 0 precedes document 0 of segment 1, and both scores of 1.0 fall out.
    std::vector<ScoredAddresses> fruits = {
        {{3.0f, {0, 5}}, {1.0f, {0, 1}}},
        {{3.0f, {1, 0}}, {2.0f, {1, 4}}, {1.0f, {1, 2}}},
        {{3.0f, {2, 9}}},
    };
    EXPECT_EQ(top.merge_fruits(fruits).value(),
              (ScoredAddresses{{3.0f, {0, 5}}, {3.0f, {1, 0}}, {3.0f, {2, 9}}, {2.0f, {1, 4}}}));
}

TEST(TopDocsTest, MergeReturnsEverythingWhenFewerThanTheLimit) {
    const TopDocs top = TopDocs::with_limit(10);
    // The empty middle list stands for a segment without matches.
    EXPECT_EQ(top.merge_fruits({{{1.0f, {0, 0}}}, {}, {{2.0f, {2, 3}}}}).value(),
              (ScoredAddresses{{2.0f, {2, 3}}, {1.0f, {0, 0}}}));
    EXPECT_TRUE(top.merge_fruits({}).value().empty());
}

TEST(TopDocsTest, MergeDropsNaNScoresOnceTheHeapIsFull) {
    const TopDocs top = TopDocs::with_limit(1);
    // NaN compares neither above nor below 1.0, so it cannot displace the entry that holds the
    // only place.
    const ScoredAddresses merged =
        top.merge_fruits({{{1.0f, {0, 0}}}, {{std::nanf(""), {1, 0}}}}).value();
    EXPECT_EQ(merged, (ScoredAddresses{{1.0f, {0, 0}}}));
}

TEST(TopDocsTest, HugeLimitMergesWithoutAHugeHeap) {
    // Space for the merge has to follow the number of entries offered, here one, since room for
    // SIZE_MAX entries cannot be allocated.
    const TopDocs top = TopDocs::with_limit(SIZE_MAX);
    EXPECT_EQ(top.merge_fruits({{{1.0f, {0, 0}}}}).value(), (ScoredAddresses{{1.0f, {0, 0}}}));
}

// Gives every word the same occurrence: Should matches documents with at least one of the words,
// Must those with all of them.
std::unique_ptr<Query> boolean_of(const search_testing::Corpus& corpus,
                                  Occur occur,
                                  const std::vector<std::string>& words) {
    std::vector<std::pair<Occur, std::unique_ptr<Query>>> clauses;
    for (const std::string& word : words) {
        clauses.emplace_back(
            occur, std::make_unique<TermQuery>(corpus.term(word), IndexRecordOption::Freq));
    }
    return std::make_unique<BooleanQuery>(std::move(clauses));
}

// One walk over the segments, each starting from the threshold the earlier ones left, must
// rank as each segment's own top documents merged: a later segment's document tying with the
// worst kept loses to it, deleted documents stay out, and the segment ordinals follow.
TEST(TopDocsTest, OneWalkOverTheSegmentsRanksAsTheMergedSegments) {
    // The same documents in three segments tie across them; the seeded corpus has deletes.
    const search_testing::Corpus repeated(std::vector<std::vector<std::string>>{
        {"a b", "a", "b b a", "c"}, {"a b", "a", "c"}, {"a", "b b a", "a b", "a"}});
    const search_testing::Corpus seeded(17, 5, 300, 40);
    // The corpus is borrowed, so it has to outlive the case; both corpora are declared before the
    // vector of cases.
    struct Case {
        const search_testing::Corpus* corpus;
        std::unique_ptr<Query> query;
    };
    std::vector<Case> cases;
    for (const char* word : {"a", "b", "c"}) {
        cases.push_back(
            {&repeated, std::make_unique<TermQuery>(repeated.term(word), IndexRecordOption::Freq)});
    }
    cases.push_back({&repeated, boolean_of(repeated, Occur::Should, {"a", "b"})});
    for (const char* word : {"w0", "w6", "w31"}) {
        cases.push_back(
            {&seeded, std::make_unique<TermQuery>(seeded.term(word), IndexRecordOption::Freq)});
    }
    cases.push_back({&seeded, boolean_of(seeded, Occur::Should, {"w1", "w4", "w20"})});
    cases.push_back({&seeded, boolean_of(seeded, Occur::Must, {"w0", "w2"})});
    // The word's index becomes its offset in the phrase, so the words must stand next to each
    // other in the given order. That is why "w0 w1" and "w1 w0" are separate cases.
    const auto phrase_of = [](const search_testing::Corpus& corpus,
                              const std::vector<std::string>& words) {
        std::vector<PhraseTerm> terms;
        for (size_t i = 0; i < words.size(); ++i) {
            terms.emplace_back(i, corpus.term(words[i]));
        }
        return PhraseQuery::new_with_offset(std::move(terms)).box_clone();
    };
    cases.push_back({&repeated, phrase_of(repeated, {"a", "b"})});
    cases.push_back({&seeded, phrase_of(seeded, {"w0", "w1"})});
    cases.push_back({&seeded, phrase_of(seeded, {"w1", "w0"})});
    for (const Case& c : cases) {
        const Searcher searcher = c.corpus->searcher();
        const std::unique_ptr<Weight> weight = c.query->weight(searcher, true).value();
        // Nine documents of the repeated corpus contain "a": limits 1 to 3 fill the heap and prune
        // across segments, while 10 and 1000 keep all nine.
        for (const size_t limit : {1u, 2u, 3u, 10u, 1000u}) {
            SCOPED_TRACE(::testing::Message() << c.query->debug() << " top " << limit);
            const TopDocs top = TopDocs::with_limit(limit);
            std::vector<ScoredAddresses> fruits;
            // Ordinals count from 0 in reader order, as collect_segments_in_order numbers them;
            // otherwise the addresses of the two results would differ.
            for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
                fruits.push_back(
                    top.collect_segment(*weight, ord, searcher.segment_reader(ord)).value());
            }
            const ScoredAddresses merged = top.merge_fruits(fruits).value();
            EXPECT_EQ(top.collect_segments_in_order(*weight, searcher.segment_readers()).value(),
                      merged);
            EXPECT_EQ(
                searcher.search_with_executor(*c.query, top, Executor::single_thread()).value(),
                merged);
        }
    }
}

}  // namespace
}  // namespace quarrix
