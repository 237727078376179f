#include "engine/query/boost_query.h"

#include <cmath>

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"

namespace quarrix {

Result<std::unique_ptr<Scorer>> BoostWeight::scorer(const SegmentReader& reader,
                                                    Score boost) const {
    return weight_->scorer(reader, boost * boost_);
}

Result<Explanation> BoostWeight::explain(const SegmentReader& reader, DocId doc) const {
    std::unique_ptr<Scorer> scorer = QX_TRY(this->scorer(reader, 1.0f));
    // A scorer already past the document cannot seek back to it.
    if (scorer->doc() > doc || scorer->seek(doc) != doc) {
        return Err{does_not_match(doc)};
    }
    // fmt's shortest form prints 2.0 as "2" and 0.5 as "0.5".
    Explanation explanation(fmt::format("Boost x{} of ...", boost_), scorer->score());
    explanation.add_detail(QX_TRY(weight_->explain(reader, doc)));
    return explanation;
}

std::unique_ptr<Query> BoostQuery::box_clone() const {
    return std::make_unique<BoostQuery>(query_->box_clone(), boost_);
}

std::string BoostQuery::debug() const {
    // Plain decimals whatever the size: fmt alone would switch to exponents ("1e+20").
    return fmt::format("Boost(query={}, boost={})", query_->debug(), display_f32(boost_));
}

Result<std::unique_ptr<Weight>> BoostQuery::weight(const Searcher& searcher,
                                                   bool scoring_enabled) const {
    // An infinite factor makes NaN of every zero score and of sums of opposite infinities,
    // and NaN has no place in a ranking.
    if (!std::isfinite(boost_)) {
        return Err{QuarrixError::invalid_argument(
            fmt::format("A boost must be a finite number, not {}", boost_))};
    }
    std::unique_ptr<Weight> inner = QX_TRY(query_->weight(searcher, scoring_enabled));
    if (!scoring_enabled) {
        return inner;
    }
    return std::make_unique<BoostWeight>(std::move(inner), boost_);
}

}  // namespace quarrix
