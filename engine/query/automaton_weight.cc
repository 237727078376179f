/*
 * Builds constant-score scorers for the documents selected by an automaton or a term range, and
 * explains and prunes on top of them. Each scorer() call gathers the segment's matching documents
 * into a bit set first and then wraps it. Explaining and pruning both go through scorer(), so they
 * agree with it on what matches.
 */
#include "engine/query/automaton_weight.h"

#include "engine/docset/bitset_docset.h"
#include "engine/query/const_scorer.h"
#include "engine/query/fuzzy_automaton.h"

namespace quarrix {
namespace {

std::unique_ptr<Scorer> const_scorer(BitSet docs, Score boost) {
    return std::make_unique<ConstScorer<BitSetDocSet>>(BitSetDocSet(std::move(docs)), boost);
}

// Whether the weight's scorer lands on `doc`.
Result<bool> matches(const Weight& weight, const SegmentReader& reader, DocId doc) {
    // The boost has no bearing on which documents match. The whole set is built to answer for one
    // document.
    const std::unique_ptr<Scorer> scorer = QX_TRY(weight.scorer(reader, 1.0f));
    return scorer->seek(doc) == doc;
}

}  // namespace

Result<void> ConstantScoreWeight::for_each_pruning(Score threshold,
                                                   const SegmentReader& reader,
                                                   const PruningCallback& callback) const {
    // The score of every document of the scorer the collectors walk.
    constexpr Score SCORE = 1.0f;
    // Written as a negated comparison so that a NaN threshold stops here too. A threshold of 1.0
    // returns before any scorer is built.
    if (!(SCORE > threshold)) {
        return {};
    }
    const std::unique_ptr<Scorer> scorer = QX_TRY(this->scorer(reader, SCORE));
    for (DocId doc = scorer->doc(); doc != TERMINATED_DOC; doc = scorer->advance()) {
        // The callback answers with the new threshold: 0.5 lets the walk go on, 1.0 ends it.
        if (!(SCORE > callback(doc, SCORE))) {
            return {};
        }
    }
    return {};
}

Result<std::unique_ptr<Scorer>> AutomatonWeight::scorer(const SegmentReader& reader,
                                                        Score boost) const {
    return const_scorer(QX_TRY(automaton_docs(reader, field_, *automaton_)), boost);
}

Result<Explanation> AutomatonWeight::explain(const SegmentReader& reader, DocId doc) const {
    // An error from building the scorer is returned as it is; only a scorer that misses the
    // document gives the refusal below.
    if (!QX_TRY(matches(*this, reader, doc))) {
        return Err{QuarrixError::invalid_argument("Document does not exist")};
    }
    return Explanation("AutomatonScorer", 1.0f);
}

Result<std::unique_ptr<Scorer>> RangeWeight::scorer(const SegmentReader& reader,
                                                    Score boost) const {
    return const_scorer(QX_TRY(range_docs(reader, field_, lower_, upper_)), boost);
}

Result<Explanation> RangeWeight::explain(const SegmentReader& reader, DocId doc) const {
    if (!QX_TRY(matches(*this, reader, doc))) {
        return Err{does_not_match(doc)};
    }
    return Explanation("RangeQuery", 1.0f);
}

}  // namespace quarrix
