#include "engine/query/all_query.h"

#include "engine/core/segment_reader.h"

namespace quarrix {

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
