/*
 * Selects documents by a range of one field's terms: the bounds narrow a walk over the segment's
 * term dictionary, and the documents of the terms it yields are gathered into one bit set. The
 * value type check stands apart and range_docs does not call it, so a caller that needs it must
 * run it first.
 */
#include "engine/query/range_docs.h"

#include <fmt/format.h>

#include "engine/query/term_set_docs.h"

namespace quarrix {

Result<void> check_range_value_type(const Schema& schema, Field field, Type expected) {
    const Type actual = schema.get_field_entry(field).field_type().value_type();
    if (actual != expected) {
        return Err{QuarrixError::schema_error(
            fmt::format("Create a range query of the type {}, when the field given was of type {}",
                        type_name(expected), type_name(actual)))};
    }
    return {};
}

Result<BitSet> range_docs(const SegmentReader& reader,
                          Field field,
                          const RangeBound& lower,
                          const RangeBound& upper) {
    const std::shared_ptr<const InvertedIndexReader> inverted =
        QX_TRY(reader.inverted_index(field));
    auto range = inverted->term_dictionary().range_builder();
    // An unbounded side adds no limit to the builder, so two of them walk the field's whole
    // dictionary.
    switch (lower.kind) {
        case RangeBound::Kind::Included:
            range.ge(lower.value);
            break;
        case RangeBound::Kind::Excluded:
            range.gt(lower.value);
            break;
        case RangeBound::Kind::Unbounded:
            break;
    }
    switch (upper.kind) {
        case RangeBound::Kind::Included:
            range.le(upper.value);
            break;
        case RangeBound::Kind::Excluded:
            range.lt(upper.value);
            break;
        case RangeBound::Kind::Unbounded:
            break;
    }
    auto terms = range.open_stream();
    // Sized by max_doc, not by the number of alive documents, because deleted ones keep their ids.
    return docs_of_terms(terms, *inverted, reader.max_doc());
}

}  // namespace quarrix
