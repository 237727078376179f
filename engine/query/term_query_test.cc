/*
 * Checks term queries against scores computed straight from the raw token lists. Each test draws
 * on one shared seeded corpus; brute_force gives the expected hits per segment, and expected_top
 * turns them into the list a top-documents search should return. The last test covers Bm25Weight
 * over several terms rather than a query.
 */
#include "engine/query/term_query.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "engine/collector/top_score_collector.h"
#include "engine/common/panic.h"
#include "engine/core/executor.h"
#include "engine/query/search_testing.h"

namespace quarrix {
namespace {

using search_testing::Corpus;
using search_testing::exhaustive;
using search_testing::Hits;

// Built on the first call and shared as const afterwards, so no test can disturb another. Its
// three segments hold 400 to 1200 documents each, over the words w0 to w249, so "absent" matches
// nothing.
const Corpus& corpus() {
    static const Corpus shared(104, 3, 800, 250);
    return shared;
}

// The alive hits of every segment, best first, ties to the smaller address.
ScoredAddresses expected_top(const std::vector<Hits>& per_segment, size_t limit) {
    ScoredAddresses all;
    for (size_t s = 0; s < per_segment.size(); ++s) {
        for (const auto& [doc, score] : per_segment[s]) {
            // brute_force lists deleted documents too, as does a weight's own walk; a search
            // leaves them out, so they are dropped here.
            if (!corpus().readers()[s].is_doc_deleted(doc)) {
                all.emplace_back(score, DocAddress{static_cast<uint32_t>(s), doc});
            }
        }
    }
    // Hits were appended by segment and then by document, so a stable sort on the score alone
    // leaves equal scores in address order.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The minimum keeps a short list short: resizing 3 hits to a limit of 10 would append seven
    // default entries.
    all.resize(std::min(all.size(), limit));
    return all;
}

TEST(TermQueryTest, SearcherWeightMatchesTheFormula) {
    const Searcher searcher = corpus().searcher();
    for (const char* word : {"w0", "w3", "w30", "w200", "absent"}) {
        SCOPED_TRACE(word);
        const TermQuery query(corpus().term(word), IndexRecordOption::Freq);
        const std::unique_ptr<Weight> weight = query.weight(searcher, true).value();
        const std::vector<Hits> expected = corpus().brute_force(word);
        for (size_t s = 0; s < expected.size(); ++s) {
            // Compares documents and float scores exactly, so brute_force has to round just as the
            // scorer does; a regrouped formula could fail here.
            EXPECT_EQ(exhaustive(*weight, corpus().readers()[s]), expected[s]);
        }
        for (const size_t limit : {1, 10, 1000}) {
            EXPECT_EQ(searcher.search(query, TopDocs::with_limit(limit)).value(),
                      expected_top(expected, limit))
                << "top " << limit;
        }
    }
}

// A weight keeps the term's lookups in the segments of its own searcher; on a segment of
// another one it must look the term up itself.
TEST(TermQueryTest, WeightOfAnotherSearcherFindsEachSegmentsDocuments) {
    const Corpus other(105, 2, 300, 250);
    for (const char* word : {"w0", "w3", "w200", "absent"}) {
        SCOPED_TRACE(word);
        const TermQuery query(corpus().term(word), IndexRecordOption::Freq);
        // The statistics come from the other corpus, so scores may differ from brute_force's, and
        // just the document ids are compared below.
        const std::unique_ptr<Weight> weight = query.weight(other.searcher(), true).value();
        const std::vector<Hits> expected = corpus().brute_force(word);
        for (size_t s = 0; s < expected.size(); ++s) {
            std::vector<DocId> docs;
            for (const auto& [doc, score] : exhaustive(*weight, corpus().readers()[s])) {
                docs.push_back(doc);
            }
            std::vector<DocId> expected_docs;
            for (const auto& [doc, score] : expected[s]) {
                expected_docs.push_back(doc);
            }
            EXPECT_EQ(docs, expected_docs) << "segment " << s;
        }
    }
}

TEST(TermQueryTest, RefusesAFieldThatIsNotIndexed) {
    const TermQuery query(Term::from_field_text(corpus().note, "w1"), IndexRecordOption::Freq);
    const auto refused = query.weight(corpus().searcher(), true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), QuarrixError::Kind::SchemaError);
    EXPECT_NE(refused.error().display().find("Field \"note\" is not indexed."), std::string::npos)
        << refused.error().display();
}

TEST(TermQueryTest, WithoutScoringReadsDocumentsOnly) {
    const TermQuery query(corpus().term("w2"), IndexRecordOption::Freq);
    const std::unique_ptr<TermWeight> weight =
        query.specialized_weight(corpus().searcher(), false).value();
    EXPECT_EQ(weight->record_option(), IndexRecordOption::Basic);
    EXPECT_EQ(weight->bm25_weight().weight(), 2.2f);
    EXPECT_EQ(weight->bm25_weight().idf_explanation().description, "<no score>");
}

TEST(TermQueryTest, QueryTermsNeedNoPositions) {
    // The entry starts as true to show that query_terms overwrites it, and that even a Position
    // record option asks for no positions.
    QueryTermMap terms{{corpus().term("w1"), true}};
    TermQuery(corpus().term("w1"), IndexRecordOption::Position).query_terms(terms);
    EXPECT_EQ(terms, (QueryTermMap{{corpus().term("w1"), false}}));
}

TEST(Bm25ForTermsTest, SumsIdfsOverTheSearchersSegments) {
    const Searcher searcher = corpus().searcher();
    const Bm25Weight one = Bm25Weight::for_terms(searcher, {corpus().term("w5")}).value();
    const Bm25Weight two =
        Bm25Weight::for_terms(searcher, {corpus().term("w5"), corpus().term("w9")}).value();
    // Both lists lie in the same field, and the average length belongs to the field, not to the
    // terms.
    EXPECT_EQ(one.average_fieldnorm(), two.average_fieldnorm());
    EXPECT_EQ(two.idf_explanation().description, "idf");
    uint64_t docs = 0;
    for (const SegmentReader& reader : corpus().readers()) {
        docs += reader.max_doc();
    }
    // The comparison is exact, so the idfs are added in the order the terms were given; max_doc
    // counts deleted documents as well.
    const float expected = 0.0f + bm25_idf(searcher.doc_freq(corpus().term("w5")).value(), docs) +
                           bm25_idf(searcher.doc_freq(corpus().term("w9")).value(), docs);
    EXPECT_EQ(two.idf_explanation().value, expected);
    // An empty list and a list mixing two fields both panic instead of returning an error.
    EXPECT_THROW((void)Bm25Weight::for_terms(searcher, {}), Panic);
    EXPECT_THROW((void)Bm25Weight::for_terms(
                     searcher, {corpus().term("w5"), Term::from_field_text(corpus().note, "w5")}),
                 Panic);
}

}  // namespace
}  // namespace quarrix
