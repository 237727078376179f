/*
 * Turns one term into a scorer for each segment and answers scoring, explaining, counting and
 * pruned collecting with it. open_scorer gathers the segment's norms and postings, the boosted
 * weight and the kind of block bound, then builds the scorer in the caller's optional; the other
 * methods open through it and drive the result. Counting needs no scorer when the segment has no
 * alive bitset. Lookups handed to keep_term_infos must arrive before a scorer is opened, or the
 * dictionary is read instead.
 */
#include "engine/query/term_weight.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/core/segment_reader.h"
#include "engine/fieldnorm/fieldnorm_code.h"
#include "engine/query/block_wand.h"

namespace quarrix {

TermWeight::TermWeight(Term term,
                       IndexRecordOption record_option,
                       Bm25Weight weight,
                       bool scoring_enabled)
    : term_(std::move(term)),
      record_option_(record_option),
      weight_(std::move(weight)),
      scoring_enabled_(scoring_enabled) {}

Result<void> TermWeight::open_scorer(const SegmentReader& reader,
                                     Score boost,
                                     std::optional<TermScorer>& out) const {
    const Field field = term_.field();
    const std::shared_ptr<const InvertedIndexReader> inverted =
        QX_TRY(reader.inverted_index(field));
    std::optional<FieldNormReader> fieldnorms;
    if (scoring_enabled_) {
        fieldnorms = QX_TRY(reader.fieldnorm_readers().get_field(field));
    }
    const bool has_norms = fieldnorms.has_value();
    if (!has_norms) {
        // Without real norms every document gets the same norm, so length cannot separate the
        // scores. has_norms was taken first because fieldnorms holds a value from here on.
        fieldnorms = FieldNormReader::constant(reader.max_doc(), 1, FIELDNORM_ID_TO_VALUE[1]);
    }
    std::optional<SegmentPostings> postings;
    const auto looked_up = std::find_if(
        term_infos_.begin(), term_infos_.end(),
        [&](const SegmentTermInfo& entry) { return entry.segment == reader.segment_id(); });
    // A kept entry whose info is none already answers that the term is absent; only a segment with
    // no entry goes to the dictionary.
    const std::optional<TermInfo> info = looked_up == term_infos_.end()
                                             ? QX_TRY(checked_term_info(reader, *inverted, term_))
                                             : looked_up->info;
    if (info) {
        postings = QX_TRY(inverted->read_postings_from_terminfo(*info, record_option_));
    }
    // An absent term still yields a scorer, over no documents, so the callers need no separate
    // case.
    if (!postings) {
        postings = SegmentPostings::empty();
    }
    Bm25Weight weight = weight_.boost_by(boost);
    // The stored block maxima were chosen from the real norms and frequencies; they bound
    // the scores only when the scorer reads both. Fewer than 128 documents have no stored
    // maximum: their one block, the tail, is bounded by its documents' own scores.
    using Bounds = TermScorer::BlockBounds;
    Bounds bounds = Bounds::Overall;
    std::optional<Bm25Weight> segment_bounds;
    const bool reads_both =
        has_norms && postings->block_cursor().freq_reading() == FreqReadingOption::ReadFreq;
    // 127 documents take this branch; 128 fill a block and take the next one.
    if (reads_both && postings->doc_freq() < bitpack4x::BLOCK_LEN) {
        bounds = Bounds::ScoringWeight;
    } else if (reads_both && reader.max_doc() > 0) {
        // The stored maxima are measured under the segment's own average length, so the bounding
        // weight uses it too. Example: 137 tokens in 128 documents give about 1.07.
        const float segment_average =
            static_cast<float>(inverted->total_num_tokens()) / static_cast<float>(reader.max_doc());
        bounds = Bounds::SegmentWeight;
        segment_bounds = weight.for_block_bounds(segment_average);
    }
    out.emplace(std::move(*postings), std::move(*fieldnorms), std::move(weight), bounds,
                std::move(segment_bounds));
    return {};
}

Result<TermScorer> TermWeight::specialized_scorer(const SegmentReader& reader, Score boost) const {
    std::optional<TermScorer> scorer;
    QX_TRY(open_scorer(reader, boost, scorer));
    // A successful open_scorer has filled the optional, so it can be dereferenced.
    return std::move(*scorer);
}

Result<std::unique_ptr<Scorer>> TermWeight::scorer(const SegmentReader& reader, Score boost) const {
    std::optional<TermScorer> scorer;
    QX_TRY(open_scorer(reader, boost, scorer));
    return std::make_unique<TermScorer>(std::move(*scorer));
}

Result<Explanation> TermWeight::explain(const SegmentReader& reader, DocId doc) const {
    std::optional<TermScorer> scorer;
    QX_TRY(open_scorer(reader, 1.0f, scorer));
    // A seek only goes forward, so a scorer that starts past doc is refused before seeking.
    if (scorer->doc() > doc || scorer->seek(doc) != doc) {
        return Err{does_not_match(doc)};
    }
    Explanation explanation = scorer->explain();
    explanation.add_context(fmt::format("Term={}", term_.debug()));
    return explanation;
}

Result<void> TermWeight::for_each(const SegmentReader& reader,
                                  const DocScoreCallback& callback) const {
    std::optional<TermScorer> scorer;
    QX_TRY(open_scorer(reader, 1.0f, scorer));
    for_each_scorer(*scorer, callback);
    return {};
}

Result<void> TermWeight::for_each_pruning(Score threshold,
                                          const SegmentReader& reader,
                                          const PruningCallback& callback) const {
    std::optional<TermScorer> scorer;
    QX_TRY(open_scorer(reader, 1.0f, scorer));
    block_wand_single_scorer(*scorer, threshold, callback);
    return {};
}

Result<uint32_t> TermWeight::count(const SegmentReader& reader) const {
    // doc_freq takes no account of deletions, so with an alive bitset the postings are walked and
    // checked against it.
    if (const std::optional<AliveBitSet>& alive = reader.alive_bitset()) {
        std::optional<TermScorer> scorer;
        QX_TRY(open_scorer(reader, 1.0f, scorer));
        return scorer->count(*alive);
    }
    const std::shared_ptr<const InvertedIndexReader> inverted =
        QX_TRY(reader.inverted_index(term_.field()));
    const std::optional<TermInfo> info = QX_TRY(checked_term_info(reader, *inverted, term_));
    return info ? info->doc_freq : 0;
}

}  // namespace quarrix
