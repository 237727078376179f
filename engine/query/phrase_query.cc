/*
 * Turns a phrase's terms into BM25 scorers, one segment at a time. `PhraseQuery::weight` checks
 * the field, looks the terms up in the searcher's segments, and gives a `PhraseWeight` the summed
 * similarity weight and those lookups. The weight later finds a segment's lookups by segment id
 * and passes them to `segment_phrase_scorer`, where scoring, pruning and explaining all meet.
 * There a null scorer without an error means that the segment lacks a term, and each caller turns
 * it into its own kind of "no match".
 */
#include "engine/query/phrase_query.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/panic.h"
#include "engine/core/searcher.h"
#include "engine/query/empty_query.h"
#include "engine/query/weight.h"

namespace quarrix {

PhraseTerms sort_phrase_terms(std::vector<PhraseTerm> terms) {
    QX_CHECK(terms.size() > 1, "A phrase query is required to have strictly more than one term.");
    // Checked before anything else because `terms.front()` below needs a non-empty vector. The
    // same term given twice counts as two.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const PhraseTerm& a, const PhraseTerm& b) { return a.first < b.first; });
    // Any term's field would serve as the reference, since all are compared with it. Sorting (2,
    // b), (0, a), (2, c) gives (0, a), (2, b), (2, c).
    const Field field = terms.front().second.field();
    for (const PhraseTerm& term : terms) {
        QX_CHECK(term.second.field() == field,
                 "All terms from a phrase query must belong to the same field");
    }
    return PhraseTerms{field, std::move(terms)};
}

Result<void> check_phrase_field(const Schema& schema, Field field) {
    const FieldEntry& entry = schema.get_field_entry(field);
    const std::optional<IndexRecordOption> option = entry.field_type().get_index_record_option();
    // Two cases fail here: a field type with no record option at all, and one whose option leaves
    // positions out.
    if (!option || !has_positions(*option)) {
        return Err{QuarrixError::schema_error(
            fmt::format("Applied phrase query on field {}, which does not have positions indexed",
                        debug_str(entry.name())))};
    }
    return {};
}

namespace {

// The field's own norms, when scores are wanted and the segment keeps them.
Result<std::optional<FieldNormReader>> own_fieldnorms(const SegmentReader& reader,
                                                      Field field,
                                                      bool scoring_enabled) {
    // Empty is a success, not an error: the norms are not read at all, and `or_constant` fills the
    // gap.
    if (!scoring_enabled) {
        return std::optional<FieldNormReader>();
    }
    return reader.fieldnorm_readers().get_field(field);
}

FieldNormReader or_constant(std::optional<FieldNormReader> norms, const SegmentReader& reader) {
    return norms ? std::move(*norms) : FieldNormReader::constant(reader.max_doc(), 1, 1);
}

}  // namespace

Result<FieldNormReader> phrase_fieldnorm_reader(const SegmentReader& reader,
                                                Field field,
                                                bool scoring_enabled) {
    return or_constant(QX_TRY(own_fieldnorms(reader, field, scoring_enabled)), reader);
}

Result<std::unique_ptr<PhraseScorer>> segment_phrase_scorer(
    const SegmentReader& reader,
    const PhraseTerms& phrase,
    const Bm25Weight& similarity_weight,
    bool scoring_enabled,
    uint32_t slop,
    std::span<const std::optional<TermInfo>> term_infos) {
    // Empty means "no lookups given", which cannot be mistaken for a real list because a phrase
    // has at least two terms.
    QX_CHECK(term_infos.empty() || term_infos.size() == phrase.terms.size(),
             "one lookup per phrase term");
    std::optional<FieldNormReader> own_norms =
        QX_TRY(own_fieldnorms(reader, phrase.field, scoring_enabled));
    // Recorded here because the reader made by `or_constant` no longer tells real norms from
    // constant ones, and the block bounds below hold only for real ones.
    const bool has_norms = own_norms.has_value();
    FieldNormReader fieldnorm_reader = or_constant(std::move(own_norms), reader);
    std::vector<std::pair<size_t, SegmentPostings>> term_postings;
    term_postings.reserve(phrase.terms.size());
    const std::shared_ptr<const InvertedIndexReader> inverted =
        QX_TRY(reader.inverted_index(phrase.field));
    for (size_t i = 0; i < phrase.terms.size(); ++i) {
        const auto& [offset, term] = phrase.terms[i];
        std::optional<SegmentPostings> postings;
        if (term_infos.empty()) {
            postings = QX_TRY(inverted->read_postings(term, IndexRecordOption::Position));
        } else if (term_infos[i]) {
            // A given lookup that is empty matches neither branch, so `postings` stays empty and
            // the term counts as absent.
            postings = QX_TRY(
                inverted->read_postings_from_terminfo(*term_infos[i], IndexRecordOption::Position));
        }
        // One absent term rules out the phrase in the whole segment, so the remaining terms are
        // not opened.
        if (!postings) {
            return std::unique_ptr<PhraseScorer>();
        }
        // The phrase offset is kept, not the index i: terms at offsets 0 and 2 must keep their
        // gap.
        term_postings.emplace_back(offset, std::move(*postings));
    }
    auto scorer =
        std::make_unique<PhraseScorer>(std::move(term_postings), similarity_weight,
                                       std::move(fieldnorm_reader), scoring_enabled, slop);
    // The stored block maxima were chosen from the segment's real norms and frequencies.
    if (has_norms && reader.max_doc() > 0) {
        // Average tokens per document in this segment alone: 1200 tokens over 300 documents give
        // 4.0. The check on `max_doc` keeps the divisor from being zero.
        const float segment_average =
            static_cast<float>(inverted->total_num_tokens()) / static_cast<float>(reader.max_doc());
        scorer->bound_blocks(segment_average);
    }
    return scorer;
}

Result<Explanation> explain_phrase(const SegmentReader& reader,
                                   const PhraseTerms& phrase,
                                   const Bm25Weight& similarity_weight,
                                   bool scoring_enabled,
                                   uint32_t slop,
                                   DocId doc) {
    // No lookups are passed, so the terms are looked up in the dictionary again.
    const std::unique_ptr<PhraseScorer> scorer =
        QX_TRY(segment_phrase_scorer(reader, phrase, similarity_weight, scoring_enabled, slop));
    // A scorer already past the document cannot seek back to it.
    if (!scorer || scorer->doc() > doc || scorer->seek(doc) != doc) {
        return Err{does_not_match(doc)};
    }
    // Taken from the scorer's own reader, so that the detail uses the same norm as the score,
    // constant norms included. Score and phrase count are those of the current document, hence
    // only after the seek has landed on it.
    const uint8_t fieldnorm_id = scorer->fieldnorm_reader().fieldnorm_id(doc);
    Explanation explanation("Phrase Scorer", scorer->score());
    explanation.add_detail(similarity_weight.explain(fieldnorm_id, scorer->phrase_count()));
    return explanation;
}

Result<std::unique_ptr<PhraseScorer>> PhraseWeight::phrase_scorer(const SegmentReader& reader,
                                                                  Score boost) const {
    // A segment with no stored entry, or a weight that was never given lookups, yields an empty
    // span, and the terms are then read through the dictionary.
    const auto looked_up = std::find_if(
        term_infos_.begin(), term_infos_.end(),
        [&](const SegmentTermInfos& entry) { return entry.segment == reader.segment_id(); });
    const std::span<const std::optional<TermInfo>> infos =
        looked_up == term_infos_.end() ? std::span<const std::optional<TermInfo>>()
                                       : std::span<const std::optional<TermInfo>>(looked_up->infos);
    return segment_phrase_scorer(reader, phrase_, similarity_weight_.boost_by(boost),
                                 scoring_enabled_, slop_, infos);
}

Result<std::unique_ptr<Scorer>> PhraseWeight::scorer(const SegmentReader& reader,
                                                     Score boost) const {
    std::unique_ptr<PhraseScorer> scorer = QX_TRY(phrase_scorer(reader, boost));
    if (!scorer) {
        // Callers of the general interface get a scorer that matches nothing, where
        // `phrase_scorer` returns null.
        return std::unique_ptr<Scorer>(std::make_unique<EmptyScorer>());
    }
    return std::unique_ptr<Scorer>(std::move(scorer));
}

Result<Explanation> PhraseWeight::explain(const SegmentReader& reader, DocId doc) const {
    return explain_phrase(reader, phrase_, similarity_weight_, scoring_enabled_, slop_, doc);
}

Result<void> PhraseWeight::for_each_pruning(Score threshold,
                                            const SegmentReader& reader,
                                            const PruningCallback& callback) const {
    // The threshold is compared with unboosted scores. With no scorer the callback is never
    // called, and that is still a success.
    const std::unique_ptr<PhraseScorer> scorer = QX_TRY(phrase_scorer(reader, 1.0f));
    if (scorer) {
        scorer->for_each_pruning(threshold, callback);
    }
    return {};
}

std::unique_ptr<Query> PhraseQuery::box_clone() const {
    // Plain `new` because the constructor is private, out of reach of `std::make_unique`. The
    // copied terms are already sorted and checked.
    return std::unique_ptr<Query>(new PhraseQuery(phrase_));
}

std::string PhraseQuery::debug() const {
    std::string terms;
    for (const auto& [offset, term] : phrase_.terms) {
        terms += fmt::format("{}({}, {})", terms.empty() ? "" : ", ", offset, term.debug());
    }
    return fmt::format("PhraseQuery {{ field: {}, phrase_terms: [{}], slop: 0 }}",
                       phrase_.field.debug(), terms);
}

Result<std::unique_ptr<Weight>> PhraseQuery::weight(const Searcher& searcher,
                                                    bool scoring_enabled) const {
    // Done before any segment is visited, so an unsuitable field fails even when the searcher has
    // no segments.
    QX_TRY(check_phrase_field(searcher.schema(), phrase_.field));
    // Kept in phrase order, duplicates included: index i means the same term here, in `doc_freqs`
    // and in each segment's `infos`.
    std::vector<Term> terms;
    for (const auto& [offset, term] : phrase_.terms) {
        terms.push_back(term);
    }
    // The lookups that sum the document frequencies also say where each segment's postings
    // lie: the weight keeps them, so that its scorers do not look the terms up again.
    std::vector<uint64_t> doc_freqs(terms.size(), 0);
    std::vector<PhraseWeight::SegmentTermInfos> term_infos;
    for (const SegmentReader& reader : searcher.segment_readers()) {
        const std::shared_ptr<const InvertedIndexReader> inverted =
            QX_TRY(reader.inverted_index(phrase_.field));
        PhraseWeight::SegmentTermInfos segment{reader.segment_id(), {}};
        for (size_t i = 0; i < terms.size(); ++i) {
            std::optional<TermInfo> info = QX_TRY(checked_term_info(reader, *inverted, terms[i]));
            // Summed over segments: frequencies 3, absent and 5 give 8. Must come before the move
            // below.
            doc_freqs[i] += info ? info->doc_freq : 0;
            // An absent term is pushed as an empty entry too, which keeps `infos` as long as the
            // phrase, as `segment_phrase_scorer` requires.
            segment.infos.push_back(std::move(info));
        }
        term_infos.push_back(std::move(segment));
    }
    Bm25Weight similarity =
        QX_TRY(Bm25Weight::for_terms_with_doc_freqs(searcher, terms, doc_freqs));
    auto weight = std::make_unique<PhraseWeight>(phrase_, std::move(similarity), scoring_enabled);
    weight->keep_term_infos(std::move(term_infos));
    return std::unique_ptr<Weight>(std::move(weight));
}

void PhraseQuery::query_terms(QueryTermMap& terms) const {
    for (const auto& [offset, term] : phrase_.terms) {
        // Overwrites an entry already in the map, so a term that another query added without
        // needing positions ends up flagged as needing them.
        terms.insert_or_assign(term, true);
    }
}

}  // namespace quarrix
