/*
 * Default explain and count for queries: each builds a fresh weight for the searcher, with scoring
 * on to explain and off to count, then asks one segment or sums over all of them.
 */
#include "engine/query/query.h"

#include "engine/common/panic.h"
#include "engine/core/searcher.h"

namespace quarrix {

Result<Explanation> Query::explain(const Searcher& searcher, DocAddress address) const {
    const SegmentReader& reader = searcher.segment_reader(address.segment_ord);
    std::unique_ptr<Weight> weight = QX_TRY(this->weight(searcher, true));
    return weight->explain(reader, address.doc_id);
}

Result<uint64_t> Query::count(const Searcher& searcher) const {
    std::unique_ptr<Weight> weight = QX_TRY(this->weight(searcher, false));
    uint64_t total = 0;
    for (const SegmentReader& reader : searcher.segment_readers()) {
        total += QX_TRY(weight->count(reader));
    }
    return total;
}

// Adds nothing unless a query overrides it.
void Query::query_terms(QueryTermMap&) const {}

}  // namespace quarrix
