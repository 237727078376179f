/*
 * Scores the matches of a query segment by segment and keeps the ten best scores in a heap that
 * starts empty for each segment and is dropped after it, so a caller gets work to time and no
 * result.
 */
#include "bench/exhaustive_top.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/searcher.h"
#include "engine/query/query.h"
#include "engine/query/weight.h"

namespace bench {

void exhaustive_top10(const quarrix::Query& query, const quarrix::Searcher& searcher) {
    const std::unique_ptr<quarrix::Weight> weight = query.weight(searcher, true).value();
    for (const quarrix::SegmentReader& reader : searcher.segment_readers()) {
        // A min-heap of the 10 best scores so far.
        std::vector<quarrix::Score> best;
        (void)weight
            ->for_each(reader,
                       [&](quarrix::DocId, quarrix::Score score) {
                           // The first ten scores go in unconditionally; after that the front is
                           // the score to beat, and an equal one is left out.
                           if (best.size() < 10) {
                               best.push_back(score);
                               std::push_heap(best.begin(), best.end(), std::greater<>());
                           } else if (score > best.front()) {
                               // pop_heap moves the smallest score to the back, where it is
                               // overwritten before push_heap restores the order.
                               std::pop_heap(best.begin(), best.end(), std::greater<>());
                               best.back() = score;
                               std::push_heap(best.begin(), best.end(), std::greater<>());
                           }
                       })
            .value();
    }
}

}  // namespace bench
