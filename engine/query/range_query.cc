/*
 * Builds a range query from two term bounds, keeping only their value bytes, and turns it into a
 * RangeWeight. Each bound's field is checked when the query is made, but the value type only in
 * weight(), where a searcher supplies the schema.
 */
#include "engine/query/range_query.h"

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/panic.h"
#include "engine/core/searcher.h"
#include "engine/query/automaton_weight.h"

namespace quarrix {
namespace {

RangeBound value_bound(Field field, const TermBound& bound) {
    // Must come before the check below: an unbounded side has no need of a term, and one given
    // anyway is ignored.
    if (bound.kind == RangeBound::Kind::Unbounded) {
        return RangeBound::unbounded();
    }
    QX_CHECK(bound.term.has_value() && bound.term->field() == field,
             "a range bound's term belongs to the range's field");
    // Copies the bytes, so the query does not depend on the caller's term afterwards.
    return RangeBound{bound.kind,
                      {bound.term->value_bytes().begin(), bound.term->value_bytes().end()}};
}

std::string bound_debug(const RangeBound& bound) {
    switch (bound.kind) {
        case RangeBound::Kind::Included:
            return fmt::format("Included({})", debug_bytes(bound.value));
        case RangeBound::Kind::Excluded:
            return fmt::format("Excluded({})", debug_bytes(bound.value));
        case RangeBound::Kind::Unbounded:
            break;
    }
    return "Unbounded";
}

}  // namespace

RangeQuery RangeQuery::new_term_bounds(Field field,
                                       Type value_type,
                                       const TermBound& left,
                                       const TermBound& right) {
    return RangeQuery(field, value_type, value_bound(field, left), value_bound(field, right));
}

std::unique_ptr<Query> RangeQuery::box_clone() const {
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<Query>(new RangeQuery(field_, value_type_, left_, right_));
}

std::string RangeQuery::debug() const {
    return fmt::format(
        "RangeQuery {{ field: {}, value_type: {}, left_bound: {}, "
        "right_bound: {} }}",
        field_.debug(), type_name(value_type_), bound_debug(left_), bound_debug(right_));
}

Result<std::unique_ptr<Weight>> RangeQuery::weight(const Searcher& searcher, bool) const {
    // A mismatch returns here, so no RangeWeight is built whose bounds are encoded for another
    // type than the field's.
    QX_TRY(check_range_value_type(searcher.schema(), field_, value_type_));
    return std::make_unique<RangeWeight>(field_, left_, right_);
}

}  // namespace quarrix
