/*
 * Checks counting against a brute-force scan of the corpus's own word lists, and against the
 * number of hits a top-documents search returns for the same query.
 */
#include "engine/collector/count_collector.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/collector/top_score_collector.h"
#include "engine/query/all_query.h"
#include "engine/query/search_testing.h"
#include "engine/query/term_query.h"

namespace quarrix {
namespace {

TEST(CountTest, CountsAliveMatchesOverEverySegment) {
    const search_testing::Corpus corpus(5, 4, 300, 50);
    const Searcher searcher = corpus.searcher();
    for (const std::string word : {"w0", "w7", "w49", "absent"}) {
        SCOPED_TRACE(word);
        const TermQuery query(corpus.term(word), IndexRecordOption::Freq);
        uint64_t expected = 0;
        for (const search_testing::SegmentDocs& segment : corpus.segments()) {
            for (DocId doc = 0; doc < segment.docs.size(); ++doc) {
                const auto& words = segment.docs[doc];
                const bool deleted =
                    std::ranges::find(segment.deleted, doc) != segment.deleted.end();
                // A document counts once however often it holds the word, and a deleted one not at
                // all.
                if (!deleted && std::ranges::find(words, word) != words.end()) {
                    ++expected;
                }
            }
        }
        EXPECT_EQ(searcher.search(query, Count()).value(), expected);
        // One above the expected count, so a surplus hit shows in the size instead of being cut
        // off; for "absent" the limit is 1, as with_limit refuses 0.
        const size_t limit = std::max<size_t>(1, expected + 1);
        EXPECT_EQ(searcher.search(query, TopDocs::with_limit(limit)).value().size(), expected);
    }
    EXPECT_EQ(searcher.search(AllQuery(), Count()).value(), searcher.num_docs());
}

TEST(CountTest, NoSegmentsCountsZero) {
    // An empty outer list leaves nothing to add, so the sum stays at its starting zero.
    const search_testing::Corpus corpus(std::vector<std::vector<std::string>>{});
    EXPECT_EQ(corpus.searcher().search(AllQuery(), Count()).value(), 0u);
}

}  // namespace
}  // namespace quarrix
