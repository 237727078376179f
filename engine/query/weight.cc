/*
 * Walks scorers to their end for the query weights. The Weight methods here are defaults: each
 * opens a scorer with boost 1 through the virtual scorer(), passes on an error if that fails, and
 * hands the scorer to a free function or to its own counting.
 */
#include "engine/query/weight.h"

#include <fmt/format.h>

#include "engine/core/segment_reader.h"

namespace quarrix {

void for_each_scorer(Scorer& scorer, const DocScoreCallback& callback) {
    // The scorer already stands on its first document, so it is read before the first advance.
    for (DocId doc = scorer.doc(); doc != TERMINATED_DOC; doc = scorer.advance()) {
        callback(doc, scorer.score());
    }
}

void for_each_pruning_scorer(Scorer& scorer, Score threshold, const PruningCallback& callback) {
    for (DocId doc = scorer.doc(); doc != TERMINATED_DOC; doc = scorer.advance()) {
        const Score score = scorer.score();
        if (score > threshold) {
            // The callback's answer replaces the threshold at once, for the very next document.
            threshold = callback(doc, score);
        }
    }
}

QuarrixError does_not_match(DocId doc) {
    return QuarrixError::invalid_argument(fmt::format("Document #({}) does not match", doc));
}

Result<uint32_t> Weight::count(const SegmentReader& reader) const {
    std::unique_ptr<Scorer> scorer = QX_TRY(this->scorer(reader, 1.0f));
    if (const std::optional<AliveBitSet>& alive = reader.alive_bitset()) {
        return scorer->count(*alive);
    }
    return scorer->count_including_deleted();
}

Result<void> Weight::for_each(const SegmentReader& reader, const DocScoreCallback& callback) const {
    std::unique_ptr<Scorer> scorer = QX_TRY(this->scorer(reader, 1.0f));
    for_each_scorer(*scorer, callback);
    return {};
}

Result<void> Weight::for_each_pruning(Score threshold,
                                      const SegmentReader& reader,
                                      const PruningCallback& callback) const {
    std::unique_ptr<Scorer> scorer = QX_TRY(this->scorer(reader, 1.0f));
    for_each_pruning_scorer(*scorer, threshold, callback);
    return {};
}

}  // namespace quarrix
