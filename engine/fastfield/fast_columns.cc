/*
 * Maps a field's type to the columns it keeps: numbers and dates go by their fast cardinality,
 * bytes by their fast flag, facets have theirs unconditionally, and text and JSON have none.
 */
#include "engine/fastfield/fast_columns.h"

namespace quarrix {

FastColumns fast_columns(const FieldType& type) {
    switch (type.value_type()) {
        case Type::U64:
        case Type::I64:
        case Type::F64:
        case Type::Date: {
            // An unset cardinality equals neither value compared below and so ends at None.
            const std::optional<Cardinality> fast = type.numeric_options()->fast;
            if (fast == Cardinality::SingleValue) {
                return FastColumns::SingleValue;
            }
            if (fast == Cardinality::MultiValues) {
                return FastColumns::MultiValues;
            }
            return FastColumns::None;
        }
        case Type::Facet:
            // Facets always keep their ordinals: facet counts read them.
            return FastColumns::Facet;
        case Type::Bytes:
            return type.bytes_options()->fast ? FastColumns::Bytes : FastColumns::None;
        case Type::Str:
        case Type::Json:
            return FastColumns::None;
    }
    // With no default in the switch, compilers can warn about a Type it does not handle.
    return FastColumns::None;
}

}  // namespace quarrix
