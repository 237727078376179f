/*
 * Builds the weight of a single-term query for a given searcher. specialized_weight does the work
 * and returns the concrete type; weight calls it and hands the result on as a plain Weight. With
 * scoring, one pass over the searcher's segments gathers both the document frequency that BM25
 * needs and the lookups the weight keeps; without it, that pass is skipped.
 */
#include "engine/query/term_query.h"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"
#include "engine/core/searcher.h"
#include "engine/core/segment_reader.h"

namespace quarrix {

Result<std::unique_ptr<TermWeight>> TermQuery::specialized_weight(const Searcher& searcher,
                                                                  bool scoring_enabled) const {
    const FieldEntry& entry = searcher.schema().get_field_entry(term_.field());
    // Checked before the scoring branch, so a field that is not indexed is refused with or without
    // scores.
    if (!entry.is_indexed()) {
        return Err{QuarrixError::schema_error(
            fmt::format("Field {} is not indexed.", debug_str(entry.name())))};
    }
    if (scoring_enabled) {
        // The lookups that sum the document frequency also say where each segment's postings
        // lie: the weight keeps them, so that its scorers do not look the term up again.
        std::vector<TermWeight::SegmentTermInfo> term_infos;
        term_infos.reserve(searcher.segment_readers().size());
        uint64_t doc_freq = 0;
        for (const SegmentReader& reader : searcher.segment_readers()) {
            const std::shared_ptr<const InvertedIndexReader> inverted =
                QX_TRY(reader.inverted_index(term_.field()));
            std::optional<TermInfo> info = QX_TRY(checked_term_info(reader, *inverted, term_));
            // A segment without the term adds 0 but still gets its entry below: frequencies of 3,
            // none and 4 give 7 and three entries. The count is read before info is moved from.
            doc_freq += info ? info->doc_freq : 0;
            term_infos.push_back({reader.segment_id(), std::move(info)});
        }
        Bm25Weight weight = QX_TRY(Bm25Weight::for_term_with_doc_freq(searcher, term_, doc_freq));
        auto term_weight =
            std::make_unique<TermWeight>(term_, record_option_, std::move(weight), true);
        term_weight->keep_term_infos(std::move(term_infos));
        return term_weight;
    }
    // record_option_ is ignored here: with no scores to compute, the postings are read for their
    // documents alone.
    return std::make_unique<TermWeight>(term_, IndexRecordOption::Basic,
                                        Bm25Weight::from_idf(Explanation("<no score>", 1.0f), 1.0f),
                                        false);
}

Result<std::unique_ptr<Weight>> TermQuery::weight(const Searcher& searcher,
                                                  bool scoring_enabled) const {
    std::unique_ptr<TermWeight> weight = QX_TRY(specialized_weight(searcher, scoring_enabled));
    return std::unique_ptr<Weight>(std::move(weight));
}

}  // namespace quarrix
