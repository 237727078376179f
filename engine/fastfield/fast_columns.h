// Which columns a field keeps in a segment's fast-field file. The writer of a new segment and
// the merger of old ones both ask here: a merge must write exactly the columns its segments
// hold, or it drops one that searches read, or invents one that no segment has.
#pragma once

#include "engine/schema/field_type.h"

namespace quarrix {

enum class FastColumns {
    None,
    // One u64 per document at (field, 0).
    SingleValue,
    // Offsets at (field, 0), the documents' values at (field, 1).
    MultiValues,
    // As MultiValues, the values being the segment's term ordinals.
    Facet,
    // Offsets at (field, 0), the documents' bytes at (field, 1).
    Bytes,
};

FastColumns fast_columns(const FieldType& type);

}  // namespace quarrix
