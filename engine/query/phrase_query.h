// Phrase queries: terms of one field at fixed relative positions, scored with BM25 over the
// phrase's number of occurrences.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/core/segment_id.h"
#include "engine/core/segment_reader.h"
#include "engine/fieldnorm/fieldnorm_reader.h"
#include "engine/query/bm25.h"
#include "engine/query/docset.h"
#include "engine/query/explanation.h"
#include "engine/query/phrase_scorer.h"
#include "engine/query/query.h"
#include "engine/query/weight.h"
#include "engine/schema/field.h"
#include "engine/schema/schema.h"
#include "engine/schema/term.h"
#include "engine/termdict/term_info.h"

namespace quarrix {

// A term's offset is its position within the phrase.
using PhraseTerm = std::pair<size_t, Term>;

struct PhraseTerms {
    Field field;
    // By offset, ascending; equal offsets in the order given.
    std::vector<PhraseTerm> terms;
};

// Fewer than two terms, or terms of different fields, are a caller's fault: the thread stops.
PhraseTerms sort_phrase_terms(std::vector<PhraseTerm> terms);

// SchemaError "Applied phrase query on field \"title\", which does not have positions
// indexed" unless the field's postings keep positions.
Result<void> check_phrase_field(const Schema& schema, Field field);

// The field's norms when scoring and the segment kept them; otherwise fieldnorm id 1 for
// every document.
Result<FieldNormReader> phrase_fieldnorm_reader(const SegmentReader& reader,
                                                Field field,
                                                bool scoring_enabled);

// The phrase's scorer in the segment, or null when some term is absent from it. The
// similarity weight is already boosted. `term_infos`, when given, are the segment's lookups of
// the phrase's terms, in phrase order (none for a term the segment lacks): the dictionary is
// not asked again.
Result<std::unique_ptr<PhraseScorer>> segment_phrase_scorer(
    const SegmentReader& reader,
    const PhraseTerms& phrase,
    const Bm25Weight& similarity_weight,
    bool scoring_enabled,
    uint32_t slop,
    std::span<const std::optional<TermInfo>> term_infos = {});

// "Phrase Scorer" with the document's score and, as its detail, the similarity weight's
// explanation at the document's norm and phrase count; InvalidArgument "Document #(7) does
// not match" when the document does not hold the phrase.
Result<Explanation> explain_phrase(const SegmentReader& reader,
                                   const PhraseTerms& phrase,
                                   const Bm25Weight& similarity_weight,
                                   bool scoring_enabled,
                                   uint32_t slop,
                                   DocId doc);

// The phrase bound to a searcher: the similarity weight over all its terms is computed once,
// whether or not scores are wanted.
class PhraseWeight final : public Weight {
  public:
    PhraseWeight(PhraseTerms phrase, Bm25Weight similarity_weight, bool scoring_enabled)
        : phrase_(std::move(phrase)),
          similarity_weight_(std::move(similarity_weight)),
          scoring_enabled_(scoring_enabled) {}

    // A segment's lookups of the phrase's terms, in phrase order.
    struct SegmentTermInfos {
        SegmentId segment;
        std::vector<std::optional<TermInfo>> infos;
    };
    // The terms' lookups in the segments of the searcher the weight was built from: scorers of
    // those segments read their postings from them instead of the dictionary.
    void keep_term_infos(std::vector<SegmentTermInfos> term_infos) {
        term_infos_ = std::move(term_infos);
    }

    // Null when some term is absent from the segment.
    Result<std::unique_ptr<PhraseScorer>> phrase_scorer(const SegmentReader& reader,
                                                        Score boost) const;
    // An EmptyScorer when some term is absent from the segment.
    Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
    Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
    // Reads no positions of a document whose terms are too few there to beat the threshold.
    Result<void> for_each_pruning(Score threshold,
                                  const SegmentReader& reader,
                                  const PruningCallback& callback) const override;
    // A document's score is its own phrase count at its own norm, however it was reached.
    bool pruning_keeps_scores() const override { return true; }
    Result<FieldNormReader> fieldnorm_reader(const SegmentReader& reader) const {
        return phrase_fieldnorm_reader(reader, phrase_.field, scoring_enabled_);
    }

    const PhraseTerms& phrase() const { return phrase_; }
    const Bm25Weight& similarity_weight() const { return similarity_weight_; }
    uint32_t slop() const { return slop_; }

  private:
    PhraseTerms phrase_;
    Bm25Weight similarity_weight_;
    std::vector<SegmentTermInfos> term_infos_;
    // Always 0: matching is exact.
    uint32_t slop_ = 0;
    bool scoring_enabled_;
};

class PhraseQuery final : public Query {
  public:
    // At least two terms, all of one field (the thread stops otherwise); sorted by offset.
    static PhraseQuery new_with_offset(std::vector<PhraseTerm> terms) {
        return PhraseQuery(sort_phrase_terms(std::move(terms)));
    }

    std::unique_ptr<Query> box_clone() const override;
    std::string debug() const override;
    // SchemaError when the field keeps no positions.
    Result<std::unique_ptr<Weight>> weight(const Searcher& searcher,
                                           bool scoring_enabled) const override;
    // Every phrase term, flagged as needing positions.
    void query_terms(QueryTermMap& terms) const override;

    Field field() const { return phrase_.field; }
    const std::vector<PhraseTerm>& phrase_terms() const { return phrase_.terms; }
    uint32_t slop() const { return 0; }

  private:
    explicit PhraseQuery(PhraseTerms phrase) : phrase_(std::move(phrase)) {}

    PhraseTerms phrase_;
};

}  // namespace quarrix
