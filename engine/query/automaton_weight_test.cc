/*
 * Runs fuzzy and range term queries over small indexes and checks which documents they select,
 * that every match has the same score, and what they explain or refuse. The fixture holds two
 * segments of names, and its hits() walks a query's scorers directly, segment by segment. A
 * separate test builds three segments with deletions and compares two ways of collecting the best
 * documents, then checks how early the pruning walk stops. Expected results are worked out by hand
 * from the names written, so changing a name changes them.
 */
#include "engine/query/automaton_weight.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collector/top_score_collector.h"
#include "engine/core/searcher.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/query/fuzzy_query.h"
#include "engine/query/range_query.h"
#include "engine/reader/index_reader.h"
#include "engine/reader/search_testing.h"

namespace quarrix {
namespace {

// Two segments of names, the default analyzer splitting them into words.
class TermSetQueries : public ::testing::Test {
  protected:
    // Segment 0 gets documents 0 to 3 and segment 1 documents 0 to 2, seven in all. They are
    // committed before the reader is built, as it reloads only on request.
    void SetUp() override {
        index_.emplace(Index::create_in_dir(folder_.path(), testing::name_schema()).value());
        testing::commit_segments(
            *index_,
            {testing::write_named_segment(*index_, {"report", "reports repo", "roped", "x"}),
             testing::write_named_segment(*index_, {"repo report", "rpeort", "alpha beta"})},
            9);
        reader_.emplace(index_->reader_builder()
                            .with_reload_mode(ReaderReloadMode::ManualReload)
                            .try_into()
                            .value());
    }

    Term text(std::string_view word) const { return Term::from_field_text(name_, word); }

    // Every (segment, doc, score) of the query's weight with the boost.
    std::vector<std::tuple<uint32_t, DocId, Score>> hits(const Query& query, Score boost) {
        // The lease is held for the whole walk, so the weight and its scorers work against one
        // searcher throughout.
        const LeasedItem<Searcher> searcher = reader_->searcher();
        const auto weight = query.weight(*searcher, true);
        EXPECT_TRUE(weight.has_value()) << weight.error().display();
        std::vector<std::tuple<uint32_t, DocId, Score>> out;
        for (uint32_t ord = 0; ord < searcher->segment_readers().size(); ++ord) {
            // The boost is given to the scorer and not to the weight, so the score read below is
            // expected to be exactly that number.
            auto scorer = (*weight)->scorer(searcher->segment_reader(ord), boost);
            EXPECT_TRUE(scorer.has_value()) << scorer.error().display();
            for (DocId doc = (*scorer)->doc(); doc != TERMINATED_DOC; doc = (*scorer)->advance()) {
                out.emplace_back(ord, doc, (*scorer)->score());
            }
        }
        return out;
    }

    TestTempFolder folder_;
    Field name_{0};
    std::optional<Index> index_;
    std::optional<IndexReader> reader_;
};

TEST_F(TermSetQueries, EveryMatchScoresTheBoostOnce) {
    using Hits = std::vector<std::tuple<uint32_t, DocId, Score>>;
    // "reports repo" holds two selected terms and is reported once.
    const FuzzyTermQuery fuzzy(text("repot"), 1, false, true);
    // The last argument turns on prefix matching. One edit from "repot" reaches "repo" and
    // "report", and "reports" comes in through its prefix "report"; "roped" and "rpeort" have no
    // prefix that close.
    EXPECT_EQ(hits(fuzzy, 2.5f), (Hits{{0, 0, 2.5f}, {0, 1, 2.5f}, {1, 0, 2.5f}}));
    const FuzzyTermQuery swapped(text("report"), 1, true, false);
    // Here a swap of neighbouring letters counts as one edit and whole words must match. "rpeort"
    // is "report" with e and p swapped, so document 1 of segment 1 comes in, and "reports" is one
    // insertion away.
    EXPECT_EQ(hits(swapped, 1.0f), (Hits{{0, 0, 1.0f}, {0, 1, 1.0f}, {1, 0, 1.0f}, {1, 1, 1.0f}}));

    const RangeQuery range = RangeQuery::new_term_bounds(
        name_, Type::Str, TermBound::included(text("repo")), TermBound::excluded(text("reports")));
    // The upper bound is excluded, so "reports" does not count, but its document is still selected
    // through "repo". "roped" and "rpeort" sort after the range.
    EXPECT_EQ(hits(range, 1.0f), (Hits{{0, 0, 1.0f}, {0, 1, 1.0f}, {1, 0, 1.0f}}));
    const RangeQuery everything = RangeQuery::new_term_bounds(
        name_, Type::Str, TermBound::unbounded(), TermBound::unbounded());
    // Without bounds every term is selected, so all 4 + 3 documents match, each of them once
    // however many words it has.
    EXPECT_EQ(hits(everything, 1.0f).size(), 7u);
    // The same term as included lower and excluded upper bound leaves an empty range, which has to
    // give no hits rather than an error.
    const RangeQuery empty = RangeQuery::new_term_bounds(
        name_, Type::Str, TermBound::included(text("repo")), TermBound::excluded(text("repo")));
    EXPECT_EQ(hits(empty, 1.0f), Hits{});

    const LeasedItem<Searcher> searcher = reader_->searcher();
    // A full search gives no boost, so the three matches come back with 1.0. The limit of 10 is
    // above the number of matches, so none is cut off.
    const auto top = searcher->search(fuzzy, TopDocs::with_limit(10)).value();
    ASSERT_EQ(top.size(), 3u);
    for (const auto& [score, address] : top) {
        EXPECT_EQ(score, 1.0f);
    }
}

// Every match scores the same, so the best k are the first k alive matches in address order,
// whichever way the segments are walked; the walks stop once k are taken.
TEST(TermSetTopDocs, TakeTheFirstAliveMatchesInAddressOrderAndStopThere) {
    TestTempFolder folder;
    const Index index = Index::create_in_dir(folder.path(), testing::name_schema()).value();
    testing::commit_segments(index,
                             {testing::write_named_segment(index, {"ab", "zz", "ab", "ab"}, {0}),
                              testing::write_named_segment(index, {"zz", "ab"}),
                              testing::write_named_segment(index, {"ab", "ab x", "zz"}, {1})},
                             9);
    const IndexReader reader =
        index.reader_builder().with_reload_mode(ReaderReloadMode::ManualReload).try_into().value();
    const LeasedItem<Searcher> searcher = reader.searcher();
    const std::vector<SegmentReader>& segments = searcher->segment_readers();
    const Term ab = Term::from_field_text(Field(0), "ab");
    // Three different routes to the single term "ab": one edit, the prefix "a" with no edits, and
    // a range whose two bounds are that term. "zz" and "x" are two edits away from "ab", so the
    // fuzzy query leaves them out as well.
    const FuzzyTermQuery fuzzy(ab, 1, false, false);
    const FuzzyTermQuery prefix(Term::from_field_text(Field(0), "a"), 0, false, true);
    const RangeQuery range = RangeQuery::new_term_bounds(
        Field(0), Type::Str, TermBound::included(ab), TermBound::included(ab));
    // Segments go by in the order meta.json lists them, here the order above.
    const std::vector<DocAddress> alive_matches = {{0, 2}, {0, 3}, {1, 1}, {2, 0}};
    for (const Query* query : std::initializer_list<const Query*>{&fuzzy, &prefix, &range}) {
        const std::unique_ptr<Weight> weight = query->weight(*searcher, true).value();
        // k goes one past the number of matches, to 5, so the last round has a collector that
        // never fills and must return just the 4 matches.
        for (size_t k = 1; k <= alive_matches.size() + 1; ++k) {
            SCOPED_TRACE(query->debug() + " k=" + std::to_string(k));
            const TopDocs top = TopDocs::with_limit(k);
            std::vector<TopDocs::Fruit> fruits;
            for (uint32_t ord = 0; ord < segments.size(); ++ord) {
                // The first way: each segment is collected on its own, knowing nothing of the
                // others, and the merge has to settle the ties between them.
                fruits.push_back(top.collect_segment(*weight, ord, segments[ord]).value());
            }
            const TopDocs::Output by_segment = top.merge_fruits(std::move(fruits)).value();
            // The second way visits the segments in sequence within one call. It must give the
            // same result as the merge, ties included.
            const TopDocs::Output in_order =
                top.collect_segments_in_order(*weight, segments).value();
            EXPECT_EQ(by_segment, in_order);
            ASSERT_EQ(in_order.size(), std::min(k, alive_matches.size()));
            for (size_t i = 0; i < in_order.size(); ++i) {
                EXPECT_EQ(in_order[i].first, 1.0f);
                // With equal scores the address alone decides: for k = 2 the result is {0, 2} and
                // {0, 3}, since document 0 of the first segment is deleted.
                EXPECT_EQ(in_order[i].second, alive_matches[i]);
            }
        }
        // A walk that starts at the constant score offers nothing; one whose threshold rises to
        // it at the first document offers that one only.
        int offered = 0;
        // Answering with the score raises the threshold to 1.0 at once, as a collector for a
        // single document would. The counter is not reset between the two walks, so the second
        // check relies on the first having offered nothing.
        const auto offer = [&](DocId, Score score) {
            ++offered;
            return score;
        };
        ASSERT_TRUE(weight->for_each_pruning(1.0f, segments[0], offer).has_value());
        EXPECT_EQ(offered, 0);
        ASSERT_TRUE(weight->for_each_pruning(LOWEST_THRESHOLD, segments[0], offer).has_value());
        EXPECT_EQ(offered, 1);
    }
}

TEST_F(TermSetQueries, ExplainsMatchesAndRefusesOthersWithTheirOwnTexts) {
    const LeasedItem<Searcher> searcher = reader_->searcher();
    const SegmentReader& segment = searcher->segment_reader(0);
    const FuzzyTermQuery fuzzy(text("repot"), 1, false, true);
    // Both bounds are included here, so document 0, whose only word is the upper bound "report",
    // matches.
    const RangeQuery range = RangeQuery::new_term_bounds(
        name_, Type::Str, TermBound::included(text("repo")), TermBound::included(text("report")));
    const auto fuzzy_weight = fuzzy.weight(*searcher, true).value();
    const auto range_weight = range.weight(*searcher, true).value();

    // Document 1 is "reports repo", which matches through either word; the explanation still
    // carries the constant 1.0.
    const auto fuzzy_match = fuzzy_weight->explain(segment, 1).value();
    EXPECT_EQ(fuzzy_match.description, "AutomatonScorer");
    EXPECT_EQ(fuzzy_match.value, 1.0f);
    const auto range_match = range_weight->explain(segment, 0).value();
    EXPECT_EQ(range_match.description, "RangeQuery");
    EXPECT_EQ(range_match.value, 1.0f);

    const struct {
        const Weight* weight;
        std::string text;
    } cases[] = {
        {fuzzy_weight.get(), "Document does not exist"},
        {range_weight.get(), "Document #(5) does not match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Segment 0 ends at document 3, so neither query can match 5. Both refusals have the same
        // kind and differ in their text, which is searched for because display() puts words of its
        // own around it.
        const auto refused = c.weight->explain(segment, 5);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), QuarrixError::Kind::InvalidArgument);
        EXPECT_NE(refused.error().display().find(c.text), std::string::npos)
            << refused.error().display();
    }
}

TEST_F(TermSetQueries, WeightsRefuseWhatTheirChecksRefuse) {
    const LeasedItem<Searcher> searcher = reader_->searcher();
    // The first two cases share a term that is not a string. With a distance of 3 the distance is
    // reported, so that check comes before the one on the term's type; a distance of 2 lets the
    // type error through. The range has no bounds to take a type from, so its clash with the field
    // comes from the Type::U64 it was given.
    const struct {
        std::unique_ptr<Query> query;
        QuarrixError::Kind kind;
        std::string text;
    } cases[] = {
        {std::make_unique<FuzzyTermQuery>(Term::from_field_u64(name_, 3), 3, false, false),
         QuarrixError::Kind::InvalidArgument,
         "Levenshtein distance of 3 is not allowed. Choose a value in the 0..3 range"},
        {std::make_unique<FuzzyTermQuery>(Term::from_field_u64(name_, 3), 2, true, true),
         QuarrixError::Kind::InvalidArgument, "The fuzzy term query requires a string term."},
        {RangeQuery::new_term_bounds(name_, Type::U64, TermBound::unbounded(),
                                     TermBound::unbounded())
             .box_clone(),
         QuarrixError::Kind::SchemaError,
         "Create a range query of the type U64, when the field given was of type Str"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Building and cloning these queries must succeed, as the refusal is due only when the
        // weight is asked for. Going through a clone also shows that the copy keeps the settings
        // being refused.
        const auto weight = c.query->box_clone()->weight(*searcher, true);
        ASSERT_FALSE(weight.has_value());
        EXPECT_EQ(weight.error().kind(), c.kind);
        EXPECT_NE(weight.error().display().find(c.text), std::string::npos)
            << weight.error().display();
    }
}

}  // namespace
}  // namespace quarrix
