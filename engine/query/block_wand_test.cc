#include "engine/query/block_wand.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/query/search_testing.h"

namespace quarrix {
namespace {

using search_testing::Hits;

// Segments of 450 to 1350 documents: the commonest words fill several blocks in each.
const search_testing::Corpus& corpus() {
    static const search_testing::Corpus shared(23, 3, 900, 200);
    return shared;
}

// A callback whose threshold jumps around, falling as well as rising: it answers the
// thresholds in `answers` in turn.
struct Wavering {
    std::vector<Score> answers;
    size_t calls = 0;
    Score next() { return answers[calls++ % answers.size()]; }
};

// What a walk over every document from `from` on reports: each one above the threshold the
// callback last answered.
Hits offered_in_a_scan(const Hits& all, DocId from, Score threshold, Wavering callback) {
    Hits offered;
    for (const auto& [doc, score] : all) {
        if (doc >= from && score > threshold) {
            offered.emplace_back(doc, score);
            threshold = callback.next();
        }
    }
    return offered;
}

// The single-term walk, started on a document inside a block as well as on the first, must
// report what the scan does even when the callback lowers its threshold after raising it.
TEST(BlockWandSingleScorer, ReportsWhatAScanDoesUnderAWaveringThreshold) {
    for (const char* word : {"w0", "w1", "w5"}) {
        const auto weight = corpus().term_weight(word);
        for (size_t s = 0; s < corpus().readers().size(); ++s) {
            const SegmentReader& reader = corpus().readers()[s];
            const Hits all = search_testing::exhaustive(*weight, reader);
            // Two full blocks at least, for a start inside the second.
            ASSERT_GT(all.size(), 2 * bitpack4x::BLOCK_LEN) << word;
            std::vector<Score> sorted;
            for (const auto& hit : all) {
                sorted.push_back(hit.second);
            }
            std::sort(sorted.begin(), sorted.end());
            const auto quantile = [&](double q) {
                return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
            };
            const Wavering wavering{{quantile(0.99), quantile(0.2), quantile(0.9), quantile(0.999),
                                     -1.0f, quantile(0.95)}};
            // The first document, one in the middle of the first block's first run of scores,
            // one in a later block.
            for (const size_t start : {size_t{0}, size_t{21}, size_t{200}}) {
                SCOPED_TRACE(std::string(word) + " segment " + std::to_string(s) + " from hit " +
                             std::to_string(start));
                const DocId from = all[start].first;
                TermScorer scorer = weight->specialized_scorer(reader, 1.0f).value();
                ASSERT_EQ(scorer.seek(from), from);
                Wavering callback = wavering;
                Hits reported;
                block_wand_single_scorer(scorer, quantile(0.5), [&](DocId doc, Score score) {
                    reported.emplace_back(doc, score);
                    return callback.next();
                });
                EXPECT_EQ(reported, offered_in_a_scan(all, from, quantile(0.5), wavering));
            }
        }
    }
}

}  // namespace
}  // namespace quarrix
