/*
 * Answers each operation of a query without matches directly, reading neither the searcher nor the
 * segment. The callbacks of both for_each forms are therefore never invoked, and counts are zero.
 */
#include "engine/query/empty_query.h"

namespace quarrix {

Result<std::unique_ptr<Scorer>> EmptyWeight::scorer(const SegmentReader&, Score) const {
    return std::make_unique<EmptyScorer>();
}

// Explaining is the one operation here that returns an error: no document can match, so any id
// gets does_not_match.
Result<Explanation> EmptyWeight::explain(const SegmentReader&, DocId doc) const {
    return Err{does_not_match(doc)};
}

Result<uint32_t> EmptyWeight::count(const SegmentReader&) const {
    return 0u;
}

Result<void> EmptyWeight::for_each(const SegmentReader&, const DocScoreCallback&) const {
    return {};
}

Result<void> EmptyWeight::for_each_pruning(Score,
                                           const SegmentReader&,
                                           const PruningCallback&) const {
    return {};
}

std::unique_ptr<Query> EmptyQuery::box_clone() const {
    return std::make_unique<EmptyQuery>();
}

Result<std::unique_ptr<Weight>> EmptyQuery::weight(const Searcher&, bool) const {
    return std::make_unique<EmptyWeight>();
}

Result<uint64_t> EmptyQuery::count(const Searcher&) const {
    return uint64_t{0};
}

}  // namespace quarrix
