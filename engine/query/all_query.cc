/*
 * Answers counts and explanations for a query that matches each id below max_doc; the shortcut
 * counts leave the scorer on TERMINATED_DOC.
 */
#include "engine/query/all_query.h"

#include "engine/core/segment_reader.h"

namespace quarrix {

uint32_t AllDocsScorer::count(const AliveBitSet& alive) {
    // The alive set's total fits only a scorer still on id 0 with the same id range; from id 3 it
    // would include ids already passed.
    if (doc_ != 0 || alive.max_value() != max_doc_) {
        return Scorer::count(alive);
    }
    doc_ = TERMINATED_DOC;
    return alive.alive_count();
}

uint32_t AllDocsScorer::count_including_deleted() {
    // With max_doc 10 and doc 4, ids 4 to 9 give 6.
    const uint32_t count = doc_ == TERMINATED_DOC ? 0 : max_doc_ - doc_;
    doc_ = TERMINATED_DOC;
    return count;
}

Result<std::unique_ptr<Scorer>> AllWeight::scorer(const SegmentReader& reader, Score boost) const {
    return std::make_unique<BoostScorer<AllDocsScorer>>(AllDocsScorer(reader.max_doc()), boost);
}

Result<Explanation> AllWeight::explain(const SegmentReader& reader, DocId doc) const {
    if (doc >= reader.max_doc()) {
        return Err{does_not_match(doc)};
    }
    return Explanation("AllQuery", 1.0f);
}

std::unique_ptr<Query> AllQuery::box_clone() const {
    return std::make_unique<AllQuery>();
}

Result<std::unique_ptr<Weight>> AllQuery::weight(const Searcher&, bool) const {
    return std::make_unique<AllWeight>();
}

}  // namespace quarrix
