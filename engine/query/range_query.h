// Range queries: every term of one field between two bounds, matched with one constant score.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/query/query.h"
#include "engine/query/range_docs.h"
#include "engine/schema/field.h"
#include "engine/schema/field_type.h"
#include "engine/schema/term.h"

namespace quarrix {

// A bound given as a term, whose value bytes the query keeps.
struct TermBound {
    RangeBound::Kind kind = RangeBound::Kind::Unbounded;
    std::optional<Term> term;

    static TermBound included(Term term) { return {RangeBound::Kind::Included, std::move(term)}; }
    static TermBound excluded(Term term) { return {RangeBound::Kind::Excluded, std::move(term)}; }
    static TermBound unbounded() { return {}; }
};

class RangeQuery final : public Query {
  public:
    // `value_type` is the type the caller expects the field to have; the bounds' terms must
    // belong to the field (the thread stops otherwise).
    static RangeQuery new_term_bounds(Field field,
                                      Type value_type,
                                      const TermBound& left,
                                      const TermBound& right);

    std::unique_ptr<Query> box_clone() const override;
    std::string debug() const override;
    // SchemaError when the field's value type is not the query's; the scoring flag changes
    // nothing.
    Result<std::unique_ptr<Weight>> weight(const Searcher& searcher,
                                           bool scoring_enabled) const override;

    Field field() const { return field_; }
    Type value_type() const { return value_type_; }
    const RangeBound& left_bound() const { return left_; }
    const RangeBound& right_bound() const { return right_; }

  private:
    RangeQuery(Field field, Type value_type, RangeBound left, RangeBound right)
        : field_(field),
          value_type_(value_type),
          left_(std::move(left)),
          right_(std::move(right)) {}

    Field field_;
    Type value_type_;
    RangeBound left_;
    RangeBound right_;
};

}  // namespace quarrix
