#include "engine/query/term_query.h"

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"
#include "engine/core/searcher.h"

namespace quarrix {

Result<std::unique_ptr<TermWeight>> TermQuery::specialized_weight(const Searcher& searcher,
                                                                  bool scoring_enabled) const {
    const FieldEntry& entry = searcher.schema().get_field_entry(term_.field());
    if (!entry.is_indexed()) {
        return Err{QuarrixError::schema_error(
            fmt::format("Field {} is not indexed.", debug_str(entry.name())))};
    }
    if (scoring_enabled) {
        Bm25Weight weight = QX_TRY(Bm25Weight::for_terms(searcher, {term_}));
        return std::make_unique<TermWeight>(term_, record_option_, std::move(weight), true);
    }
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
