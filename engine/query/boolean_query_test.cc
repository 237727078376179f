/*
 * Checks boolean combinations, unions and boosts by getting the same answer along two paths:
 * through the engine, and from the single words' own matches joined by simple loops. The random
 * tests draw clause lists from fixed seeds, build a weight, compare its exhaustive walk with the
 * brute force, and then judge the pruned top k against that exhaustive walk. A wrong exhaustive
 * result therefore has to be caught by the brute-force comparison, as the pruned one would agree
 * with it. The large shared corpus is built on first use and then only read. Walking moves a
 * scorer forward, so checks that walk or seek take a fresh one.
 */
#include "engine/query/boolean_query.h"

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collector/top_score_collector.h"
#include "engine/query/boost_query.h"
#include "engine/query/downcast.h"
#include "engine/query/empty_query.h"
#include "engine/query/intersection.h"
#include "engine/query/query_testing.h"
#include "engine/query/search_testing.h"
#include "engine/query/term_query.h"
#include "engine/query/union.h"

namespace quarrix {
namespace {

using search_testing::Corpus;
using search_testing::exhaustive;
using search_testing::Hits;
using search_testing::pruned_top;
using search_testing::TopK;

// One description serves both sides: boolean_weight turns it into the engine's weight and
// brute_force into the expected hits, so the two cannot drift apart.
struct Clause {
    Occur occur;
    std::string word;
};

// Builds the weight straight from term weights, without a BooleanQuery or a searcher. The same
// scoring flag goes to the terms and to the combination, so the two agree on whether scores are
// wanted.
std::unique_ptr<BooleanWeight> boolean_weight(const Corpus& corpus,
                                              const std::vector<Clause>& clauses,
                                              bool scoring = true) {
    std::vector<std::pair<Occur, std::unique_ptr<Weight>>> weights;
    for (const Clause& clause : clauses) {
        weights.emplace_back(clause.occur, corpus.term_weight(clause.word, scoring));
    }
    return std::make_unique<BooleanWeight>(std::move(weights), scoring);
}

// Keeps the order in which documents are visited, since the comparisons go position by position
// and so check the order too. The scorer is used up by the walk.
Hits walk(Scorer& scorer) {
    Hits hits;
    for_each_scorer(scorer, [&](DocId doc, Score score) { hits.emplace_back(doc, score); });
    return hits;
}

// The query's documents and scores from the clauses' own matches: every Must clause, no
// MustNot clause, and a Should clause when there is no Must; the matching Should and Must
// clauses' scores summed in clause order.
Hits brute_force(const Corpus& corpus, const std::vector<Clause>& clauses, size_t segment) {
    // One map per clause, at the clause's own index. A word named by two clauses gets two maps, so
    // its score is counted twice, as two scorers for it would.
    std::vector<std::map<DocId, Score>> matches;
    for (const Clause& clause : clauses) {
        const Hits hits = corpus.brute_force(clause.word)[segment];
        matches.emplace_back(hits.begin(), hits.end());
    }
    // Decides the role of Should clauses for the whole query: with a Must present they only add
    // score, without one at least one of them has to match.
    const bool has_must = std::any_of(clauses.begin(), clauses.end(),
                                      [](const Clause& c) { return c.occur == Occur::Must; });
    Hits expected;
    // Counts all documents of the segment, deleted ones included. Callers that compare with live
    // documents filter the result themselves.
    const auto max_doc = static_cast<DocId>(corpus.segments()[segment].docs.size());
    for (DocId doc = 0; doc < max_doc; ++doc) {
        bool matched = false;
        bool refused = false;
        Score score = 0.0f;
        for (size_t c = 0; c < clauses.size(); ++c) {
            const auto found = matches[c].find(doc);
            const bool in = found != matches[c].end();
            switch (clauses[c].occur) {
                case Occur::Must:
                    refused = refused || !in;
                    break;
                case Occur::MustNot:
                    refused = refused || in;
                    break;
                case Occur::Should:
                    // With Must w3 and Should w8, a document holding only w8 is refused by the
                    // missing w3, and one holding only w3 is kept without w8.
                    matched = matched || (in && !has_must);
                    break;
            }
            if (in && clauses[c].occur != Occur::MustNot) {
                score += found->second;
            }
        }
        // With a Must clause each document counts as matched and the refusals alone decide.
        // Without one, a query of only MustNot clauses, or of none, leaves this false and so
        // yields nothing.
        matched = matched || has_must;
        if (matched && !refused) {
            expected.emplace_back(doc, score);
        }
    }
    return expected;
}

// The engine adds clause scores in the order its combinators hold them (unions reorder
// members as they run out, intersections start from the rarest, block-max WAND from the
// members' current documents), so sums of several scores may differ in their last bits from
// the clause-order sum; only that is allowed.
void expect_same_hits(const Hits& actual, const Hits& expected) {
    // The sizes must agree before the loop indexes both lists by the same position. A fatal
    // assertion leaves only this helper, so the calling test goes on after a failure.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].first, expected[i].first) << "hit " << i;
        // The tolerance is relative: an expected score of 2 allows a difference of 0.00002, and a
        // score of 0 must match exactly. Expected scores must not be negative, because the
        // tolerance would be negative too and no value could pass.
        ASSERT_NEAR(actual[i].second, expected[i].second, 1e-5f * expected[i].second)
            << "doc " << actual[i].first;
    }
}

// A pruned top k against the exhaustive hits: rank by rank the scores agree, and a rank held
// by another document than the exhaustive one is a near tie the summation order decided.
void expect_same_top(const Hits& actual, const Hits& all, size_t k) {
    Hits sorted = all;
    // The stable sort leaves equal scores in ascending document order, the order in which the
    // exhaustive walk delivered them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // With fewer matches than k the pruned run must return all of them: 7 matches and k = 10 give
    // 7 hits.
    ASSERT_EQ(actual.size(), std::min(k, sorted.size()));
    std::map<DocId, Score> scores(all.begin(), all.end());
    for (size_t i = 0; i < actual.size(); ++i) {
        const Score tolerance = 1e-5f * sorted[i].second;
        ASSERT_NEAR(actual[i].second, sorted[i].second, tolerance) << "rank " << i;
        // Has to come before the lookup by index below, which would insert a score of 0 for a
        // document the exhaustive walk never returned.
        ASSERT_TRUE(scores.contains(actual[i].first)) << "rank " << i;
        // Looks up the returned document's own exhaustive score. If documents 7 and 9 score 1.0
        // and 1.000001 they may swap ranks, but a document whose true score is clearly lower fails
        // here, even if the pruned run reported a fitting score for it.
        ASSERT_NEAR(scores[actual[i].first], sorted[i].second, tolerance)
            << "rank " << i << ": doc " << actual[i].first << " for " << sorted[i].first;
    }
}

// Built on the first call and kept for the rest of the run. It is handed out as const because the
// tests share it, and a change made by one would alter what the others expect.
const Corpus& corpus() {
    static const Corpus shared(105, 4, 900, 200);
    return shared;
}

// Draws one to five clauses. Words may repeat, and a list may consist of MustNot clauses alone, so
// empty results are among the cases. The generator is passed by reference so that successive calls
// continue one sequence.
std::vector<Clause> random_clauses(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(1, 5);
    std::uniform_int_distribution<int> occur(0, 5);
    // Skewed towards frequent words so that clauses overlap.
    std::geometric_distribution<int> word(0.08);
    std::vector<Clause> clauses(static_cast<size_t>(count(rng)));
    for (Clause& clause : clauses) {
        const int o = occur(rng);
        // Of the six equally likely values, 0 to 2 give Should, 3 and 4 give Must, and 5 gives
        // MustNot: a half, a third and a sixth of the clauses.
        clause.occur = o < 3 ? Occur::Should : o < 5 ? Occur::Must : Occur::MustNot;
        // The geometric distribution has no upper end, so larger draws are folded onto w199. With
        // p = 0.08 the mean is 0.92 / 0.08 = 11.5, so this seldom happens.
        clause.word = fmt::format("w{}", std::min(word(rng), 199));
    }
    return clauses;
}

// Used as a trace text: a failure in a random round then names its clauses, and the query can be
// rebuilt by hand without replaying the generator.
std::string describe(const std::vector<Clause>& clauses) {
    std::string text;
    for (const Clause& clause : clauses) {
        text += fmt::format("{}:{} ", occur_name(clause.occur), clause.word);
    }
    return text;
}

TEST(BooleanQueryTest, RandomQueriesMatchTheBruteForce) {
    std::mt19937 rng(4105);
    for (int round = 0; round < 300; ++round) {
        const std::vector<Clause> clauses = random_clauses(rng);
        SCOPED_TRACE(describe(clauses));
        const auto weight = boolean_weight(corpus(), clauses);
        for (size_t s = 0; s < corpus().readers().size(); ++s) {
            const SegmentReader& reader = corpus().readers()[s];
            const Hits expected = brute_force(corpus(), clauses, s);
            const Hits all = exhaustive(*weight, reader);
            expect_same_hits(all, expected);
            {
                // Asks for the scorer directly as well, since for_each may combine the clauses in
                // another way than scorer does. Both must give the same hits.
                std::unique_ptr<Scorer> scorer = weight->scorer(reader, 1.0f).value();
                expect_same_hits(walk(*scorer), expected);
            }
            // The expected hits still hold deleted documents, while count reports live ones only,
            // so the deleted ones are left out here.
            uint32_t alive = 0;
            for (const auto& hit : expected) {
                alive += reader.is_doc_deleted(hit.first) ? 0 : 1;
            }
            EXPECT_EQ(weight->count(reader).value(), alive);
            for (const size_t k : {1, 10}) {
                // Compared with the exhaustive walk and not with the brute force. That walk has
                // just been checked, and both lists include deleted documents.
                const Hits pruned = pruned_top(*weight, reader, TopK(k));
                expect_same_top(pruned, all, k);
            }
        }
    }
}

// Pure term disjunctions go through block-max WAND; the threshold rises with the heap.
TEST(BooleanQueryTest, BlockMaxWandKeepsTheExhaustiveTopK) {
    std::mt19937 rng(77);
    std::geometric_distribution<int> word(0.1);
    std::uniform_int_distribution<int> count(2, 6);
    for (int round = 0; round < 150; ++round) {
        std::vector<Clause> clauses(static_cast<size_t>(count(rng)));
        for (Clause& clause : clauses) {
            // The same word may be drawn twice, which gives the disjunction two separate scorers
            // standing on the same documents.
            clause = Clause{Occur::Should, fmt::format("w{}", std::min(word(rng), 199))};
        }
        SCOPED_TRACE(describe(clauses));
        const auto weight = boolean_weight(corpus(), clauses);
        for (const SegmentReader& reader : corpus().readers()) {
            // Makes sure the intended path is taken. If the weight returned one combined scorer
            // instead, the top k could still be right and the test would pass without running
            // block-max WAND.
            ASSERT_TRUE(std::holds_alternative<std::vector<TermScorer>>(
                weight->complex_scorer(reader, 1.0f, true).value()));
            const Hits all = exhaustive(*weight, reader);
            // A small k fills the heap early and lets the threshold rise soon. A large k keeps it
            // low, and where a segment has fewer matches than k nothing may be dropped.
            for (const size_t k : {1, 5, 20, 200}) {
                const Hits pruned = pruned_top(*weight, reader, TopK(k));
                expect_same_top(pruned, all, k);
            }
        }
    }
}

// A negatively boosted term's best scores are its block's smallest: pruning a disjunction by
// block maxima would skip the documents that truly rank first.
TEST(BooleanQueryTest, DisjunctionsWithNegativeBoostsKeepTheExhaustiveTopK) {
    // Covers all boosts negative, mixed signs, and a zero next to a negative one, where the
    // zero-boosted documents should rank above the negative ones.
    const std::vector<std::vector<std::pair<std::string, Score>>> queries = {
        {{"w0", -1.0f}, {"w1", -1.0f}},
        {{"w0", -1.0f}, {"w3", -0.5f}, {"w7", -2.0f}},
        {{"w0", 2.0f}, {"w1", -3.0f}},
        {{"w2", 0.0f}, {"w5", -1.0f}},
    };
    for (const auto& terms : queries) {
        std::vector<std::pair<Occur, std::unique_ptr<Weight>>> weights;
        std::string text;
        for (const auto& [word, boost] : terms) {
            // BoostWeight multiplies its factor into the boost it hands to the inner weight and
            // adds no wrapper. The disjunction thus receives the inner weight's own scorer, with
            // nothing around it to show that its scores are negative.
            weights.emplace_back(Occur::Should,
                                 std::make_unique<BoostWeight>(corpus().term_weight(word), boost));
            text += fmt::format("{}^{} ", word, boost);
        }
        SCOPED_TRACE(text);
        const BooleanWeight weight(std::move(weights), true);
        for (const SegmentReader& reader : corpus().readers()) {
            const Hits all = exhaustive(weight, reader);
            for (const size_t k : {1, 5, 20}) {
                SCOPED_TRACE(k);
                const Hits expected = TopK::of(all, k);
                const Hits pruned = pruned_top(weight, reader, TopK(k));
                ASSERT_EQ(pruned.size(), expected.size());
                for (size_t i = 0; i < pruned.size(); ++i) {
                    // Scores are negative here, so the tolerance needs the absolute value: a score
                    // of -3 would otherwise give -0.00003, which no difference can meet. Only
                    // scores are compared, so near ties may be held by different documents.
                    ASSERT_NEAR(pruned[i].second, expected[i].second,
                                1e-5f * std::abs(expected[i].second))
                        << "rank " << i;
                }
            }
        }
    }
}

// An infinite factor makes NaN of zero scores and of sums of opposite infinities.
TEST(BoostQueryTest, InfiniteAndNanBoostsAreRefused) {
    const Searcher searcher = corpus().searcher();
    for (const Score boost :
         {std::numeric_limits<Score>::infinity(), -std::numeric_limits<Score>::infinity(),
          std::numeric_limits<Score>::quiet_NaN()}) {
        SCOPED_TRACE(boost);
        const BoostQuery query(
            std::make_unique<TermQuery>(corpus().term("w0"), IndexRecordOption::Freq), boost);
        // The boost is checked before the inner weight is built, so it is refused even without
        // scoring, where a finite boost would simply be dropped.
        for (const bool scoring : {true, false}) {
            const auto weight = query.weight(searcher, scoring);
            ASSERT_FALSE(weight.has_value());
            EXPECT_EQ(weight.error().kind(), QuarrixError::Kind::InvalidArgument);
        }
    }
    // Neither the sign nor the size matters as long as the factor is finite.
    const BoostQuery finite(
        std::make_unique<TermQuery>(corpus().term("w0"), IndexRecordOption::Freq), -1e30f);
    EXPECT_TRUE(finite.weight(searcher, true).has_value());
}

// Pure term conjunctions skip windows by their members' block maxima; an absent word empties
// them, and without scores (no frequencies read) they walk the plain intersection.
TEST(BooleanQueryTest, BlockMaxIntersectionKeepsTheExhaustiveTopK) {
    std::mt19937 rng(31);
    // The mean word number is 0.85 / 0.15, about 5.7, against 11.5 in random_clauses. Lower
    // numbers are the more frequent words, so conjunctions keep more documents to rank.
    std::geometric_distribution<int> word(0.15);
    std::uniform_int_distribution<int> count(2, 4);
    // Two fixed queries come before the random ones: a word with no documents, and one word
    // required twice, which keeps that word's documents and doubles their scores.
    std::vector<std::vector<Clause>> queries = {{{Occur::Must, "w0"}, {Occur::Must, "absent"}},
                                                {{Occur::Must, "w0"}, {Occur::Must, "w0"}}};
    for (int round = 0; round < 100; ++round) {
        std::vector<Clause> clauses(static_cast<size_t>(count(rng)));
        for (Clause& clause : clauses) {
            clause = Clause{Occur::Must, fmt::format("w{}", std::min(word(rng), 199))};
        }
        queries.push_back(std::move(clauses));
    }
    for (const std::vector<Clause>& clauses : queries) {
        SCOPED_TRACE(describe(clauses));
        for (const bool scoring : {true, false}) {
            const auto weight = boolean_weight(corpus(), clauses, scoring);
            for (size_t s = 0; s < corpus().readers().size(); ++s) {
                const SegmentReader& reader = corpus().readers()[s];
                const Hits all = exhaustive(*weight, reader);
                // The brute force computes real scores, so it can be compared with the scoring run
                // only. Without scoring, the pruned walk is still held against the exhaustive one.
                if (scoring) {
                    expect_same_hits(all, brute_force(corpus(), clauses, s));
                }
                for (const size_t k : {1, 5, 20, 200}) {
                    expect_same_top(pruned_top(*weight, reader, TopK(k)), all, k);
                }
            }
        }
    }
}

// Through the searcher and the top-documents collector, over every segment with deletes.
TEST(BooleanQueryTest, SearcherTopDocsMatchTheBruteForce) {
    const Searcher searcher = corpus().searcher();
    std::mt19937 rng(9);
    for (int round = 0; round < 40; ++round) {
        const std::vector<Clause> clauses = random_clauses(rng);
        SCOPED_TRACE(describe(clauses));
        std::vector<std::pair<Occur, std::unique_ptr<Query>>> subqueries;
        for (const Clause& clause : clauses) {
            subqueries.emplace_back(
                clause.occur,
                std::make_unique<TermQuery>(corpus().term(clause.word), IndexRecordOption::Freq));
        }
        const BooleanQuery query(std::move(subqueries));
        // Keyed by segment and document together, since document ids start again from 0 in each
        // segment. The map finds a returned address, while the list beside it gives the ranking.
        std::map<std::pair<uint32_t, DocId>, Score> alive;
        ScoredAddresses all;
        for (uint32_t s = 0; s < corpus().readers().size(); ++s) {
            for (const auto& [doc, score] : brute_force(corpus(), clauses, s)) {
                // Unlike the per-segment walks above, a search through the searcher leaves deleted
                // documents out, so they must not enter the expected ranking.
                if (!corpus().readers()[s].is_doc_deleted(doc)) {
                    alive[{s, doc}] = score;
                    all.emplace_back(score, DocAddress{s, doc});
                }
            }
        }
        // Entries were added segment by segment in ascending document order, and the stable sort
        // keeps equal scores in that order, the same as DocAddress's.
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        const ScoredAddresses top = searcher.search(query, TopDocs::with_limit(10)).value();
        ASSERT_EQ(top.size(), std::min<size_t>(10, all.size()));
        for (size_t i = 0; i < top.size(); ++i) {
            const Score tolerance = 1e-5f * all[i].first;
            EXPECT_NEAR(top[i].first, all[i].first, tolerance) << "rank " << i;
            const auto found = alive.find({top[i].second.segment_ord, top[i].second.doc_id});
            // Fails for a deleted or non-matching document, and must stop the test before the
            // iterator is read below.
            ASSERT_NE(found, alive.end()) << "rank " << i;
            EXPECT_NEAR(found->second, all[i].first, tolerance) << "rank " << i;
        }
    }
}

// Goes through the small shapes by hand, where the combination falls away: no clause, exclusions
// alone, a single clause, and a Should beside a Must, each with or without scoring.
TEST(BooleanQueryTest, ClauseShapes) {
    const SegmentReader& reader = corpus().readers()[0];
    const Hits a = corpus().brute_force("w3")[0];
    const Hits b = corpus().brute_force("w8")[0];
    struct Case {
        const char* name;
        std::vector<Clause> clauses;
        bool empty;
    };
    const std::vector<Case> cases = {
        {"no clause", {}, true},
        {"one MustNot", {{Occur::MustNot, "w3"}}, true},
        {"MustNot only", {{Occur::MustNot, "w3"}, {Occur::MustNot, "w8"}}, true},
        {"single Must", {{Occur::Must, "w3"}}, false},
        {"single Should", {{Occur::Should, "w3"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto weight = boolean_weight(corpus(), c.clauses);
        // A boost of 2 shows whether the factor reaches the clause when a single clause stands for
        // the whole query.
        std::unique_ptr<Scorer> scorer = weight->scorer(reader, 2.0f).value();
        if (c.empty) {
            EXPECT_EQ(scorer->doc(), TERMINATED_DOC);
            EXPECT_TRUE(exhaustive(*weight, reader).empty());
            EXPECT_EQ(weight->count(reader).value(), 0u);
            // The threshold lies below zero and the callback hands the same value back, so no
            // ordinary score would be held back by it. The callback staying silent then means
            // there was no document to offer.
            bool called = false;
            ASSERT_TRUE(weight
                            ->for_each_pruning(-1.0f, reader,
                                               [&](DocId, Score) {
                                                   called = true;
                                                   return -1.0f;
                                               })
                            .has_value());
            EXPECT_FALSE(called);
        } else {
            // The clause's own scorer, boost included.
            EXPECT_EQ(walk(*scorer), corpus().brute_force("w3", 2.0f)[0]);
        }
    }

    // Must A, Should B: exactly A's documents, B's score added where B matches too.
    const auto required = boolean_weight(corpus(), {{Occur::Must, "w3"}, {Occur::Should, "w8"}});
    // Exact equality is enough here because at most two scores are added, and a sum of two is the
    // same in either order. With three or more clauses the last bits could differ.
    EXPECT_EQ(exhaustive(*required, reader),
              brute_force(corpus(), {{Occur::Must, "w3"}, {Occur::Should, "w8"}}, 0));
    const auto unscored =
        boolean_weight(corpus(), {{Occur::Must, "w3"}, {Occur::Should, "w8"}}, false);
    std::unique_ptr<Scorer> only_a = unscored->scorer(reader, 1.0f).value();
    // Scores are replaced by 0 on both sides so that only the documents are compared: the Should
    // clause must not change which ones match, with or without scoring.
    Hits docs_a;
    for (const auto& hit : walk(*only_a)) {
        docs_a.emplace_back(hit.first, 0.0f);
    }
    Hits expected_a;
    for (const auto& hit : a) {
        expected_a.emplace_back(hit.first, 0.0f);
    }
    EXPECT_EQ(docs_a, expected_a);

    // Without scores a disjunction gives every document 1; for_each still sums the clauses.
    const auto disjunction = boolean_weight(
        corpus(), {{Occur::Should, "w3"}, {Occur::Should, "w8"}, {Occur::MustNot, "w150"}}, false);
    std::unique_ptr<Scorer> ones = disjunction->scorer(reader, 1.0f).value();
    for (const auto& hit : walk(*ones)) {
        ASSERT_EQ(hit.second, 1.0f);
    }
    // A document holding both w3 and w8 gets 1 + 1 = 2 through for_each, while the scorer above
    // gave it 1. The maximum shows that such a document exists and that both clauses were added.
    Score best = 0.0f;
    for (const auto& hit : exhaustive(*disjunction, reader)) {
        best = std::max(best, hit.second);
    }
    EXPECT_EQ(best, 2.0f);
}

// The exact type is checked, not just the lack of documents: a general intersection that ran out
// at once would match nothing either, but would fail here.
TEST(BooleanQueryTest, ConjunctionWithAnEmptyMemberIsEmpty) {
    const SegmentReader& reader = corpus().readers()[0];
    std::vector<std::unique_ptr<Scorer>> scorers;
    scorers.push_back(corpus().term_weight("w0")->scorer(reader, 1.0f).value());
    scorers.push_back(corpus().term_weight("absent")->scorer(reader, 1.0f).value());
    std::unique_ptr<Scorer> conjunction = intersect_scorers(std::move(scorers));
    EXPECT_TRUE(is_exactly<EmptyScorer>(*conjunction));
}

// The hits must be listed in ascending document order, since a scorer only moves forward.
std::unique_ptr<Scorer> vec_scorer(std::vector<std::pair<DocId, Score>> hits) {
    return std::make_unique<testing::VecScorer>(std::move(hits));
}

// Document 5 is shared by two members, the next ones lie far beyond it, and the third member is
// exhausted from the start. Each call returns a new union, as seeking and counting move it.
Union<std::unique_ptr<Scorer>, SumWithCoordsCombiner> far_apart_union() {
    std::vector<std::unique_ptr<Scorer>> members;
    members.push_back(vec_scorer({{5, 1.0f}, {4100, 0.5f}}));
    members.push_back(vec_scorer({{5, 0.25f}, {10'000, 2.0f}}));
    members.push_back(vec_scorer({}));
    return Union<std::unique_ptr<Scorer>, SumWithCoordsCombiner>(std::move(members));
}

TEST(UnionTest, DocumentsFarApart) {
    auto all = far_apart_union();
    // Document 5 appears once with 1.0 + 0.25 = 1.25. The scores are exact binary fractions, so no
    // tolerance is needed.
    EXPECT_EQ(walk(all), (Hits{{5, 1.25f}, {4100, 0.5f}, {10'000, 2.0f}}));

    struct Case {
        const char* name;
        std::vector<DocId> targets;
        std::vector<DocId> landed;
    };
    // Each target is sought in turn on the same union, and the landing at the same index is
    // expected. In the last case 300 lands on 4100, 9999 on 10000, 10000 stays in place, and 10001
    // runs past the end.
    const std::vector<Case> cases = {
        {"not above the current doc", {0, 5}, {5, 5}},
        {"inside the window", {6, 4100}, {4100, 4100}},
        {"beyond the window", {4200}, {10'000}},
        {"inside then beyond", {300, 9999, 10'000, 10'001}, {4100, 10'000, 10'000, TERMINATED_DOC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = far_apart_union();
        for (size_t i = 0; i < c.targets.size(); ++i) {
            EXPECT_EQ(u.seek(c.targets[i]), c.landed[i]) << c.targets[i];
        }
    }
    // A seek beyond the window passes over documents 5 and 4100. The score must be that of
    // document 10000 alone, with nothing left from those skipped.
    auto sought = far_apart_union();
    sought.seek(4200);
    EXPECT_EQ(sought.score(), 2.0f);

    // The members hold four hits but three distinct documents, so document 5 counts once. The
    // count starts at the current document: after one advance, 4100 and 10000 remain.
    auto counted = far_apart_union();
    EXPECT_EQ(counted.count_including_deleted(), 3u);
    auto after_one = far_apart_union();
    after_one.advance();
    EXPECT_EQ(after_one.count_including_deleted(), 2u);

    // With no member holding a document, the union must stand at the end as soon as it is built,
    // before any advance.
    std::vector<std::unique_ptr<Scorer>> exhausted;
    exhausted.push_back(vec_scorer({}));
    exhausted.push_back(vec_scorer({}));
    Union<std::unique_ptr<Scorer>, NoScoreCombiner> none(std::move(exhausted));
    EXPECT_EQ(none.doc(), TERMINATED_DOC);
    EXPECT_EQ(none.count_including_deleted(), 0u);
}

TEST(BooleanQueryTest, ExplainsTheClausesThatMatch) {
    // A document's id is its position in the list, counted from 0: document 4 is "a b" and
    // document 5 is "a c".
    const Corpus small({{"a b", "a", "b", "c", "a b", "a c", "b", "c", "a"}});
    std::vector<std::pair<Occur, std::unique_ptr<Weight>>> clauses;
    clauses.emplace_back(Occur::Should, small.term_weight("a"));
    clauses.emplace_back(Occur::Should, small.term_weight("b"));
    clauses.emplace_back(Occur::MustNot, small.term_weight("c"));
    const BooleanWeight weight(std::move(clauses), true);
    const SegmentReader& reader = small.readers()[0];

    const Explanation both = weight.explain(reader, 4).value();
    EXPECT_EQ(both.description, "BooleanClause. Sum of ...");
    ASSERT_EQ(both.details.size(), 2u);
    // Each matching clause adds one detail, and the total is their sum. Document 1 holds only "a",
    // so the clause for "b" leaves no detail there.
    EXPECT_EQ(both.value, both.details[0].value + both.details[1].value);
    EXPECT_EQ(weight.explain(reader, 1).value().details.size(), 1u);

    // Documents 3 and 7 hold only the excluded word, 5 matches "a" but is excluded by "c", and 100
    // lies past the nine documents. Each must come back as an error value.
    for (const DocId refused : {3u, 5u, 7u, 100u}) {
        const auto error = weight.explain(reader, refused);
        ASSERT_FALSE(error.has_value()) << refused;
        EXPECT_NE(
            error.error().display().find(fmt::format("Document #({}) does not match", refused)),
            std::string::npos)
            << error.error().display();
    }

    std::vector<std::pair<Occur, std::unique_ptr<Weight>>> unscored;
    unscored.emplace_back(Occur::Should, small.term_weight("a", false));
    unscored.emplace_back(Occur::Should, small.term_weight("b", false));
    // Document 0 holds both words, yet the value is 1 and not 2, and no clause is listed: without
    // scoring there is no sum to break down.
    const Explanation plain = BooleanWeight(std::move(unscored), false).explain(reader, 0).value();
    EXPECT_EQ(plain.description, "BooleanQuery with no scoring");
    EXPECT_EQ(plain.value, 1.0f);
    EXPECT_TRUE(plain.details.empty());
}

}  // namespace
}  // namespace quarrix
