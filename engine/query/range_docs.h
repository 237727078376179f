// Term ranges of one field: their bounds, the documents they select in one segment, and the
// check of the range's value type against its field.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/common/bitset.h"
#include "engine/common/io.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/core/segment_reader.h"
#include "engine/schema/field.h"
#include "engine/schema/field_type.h"
#include "engine/schema/schema.h"

namespace quarrix {

// One side of a term range: a term's value bytes (the bytes that key its field's dictionary
// and compare in plain byte order) taken in or left out, or no limit on that side.
struct RangeBound {
    enum class Kind : uint8_t { Included, Excluded, Unbounded };

    Kind kind = Kind::Unbounded;
    std::vector<uint8_t> value;

    static RangeBound included(Bytes bytes) {
        return RangeBound{Kind::Included, {bytes.begin(), bytes.end()}};
    }
    static RangeBound excluded(Bytes bytes) {
        return RangeBound{Kind::Excluded, {bytes.begin(), bytes.end()}};
    }
    static RangeBound unbounded() { return RangeBound{}; }

    friend bool operator==(const RangeBound&, const RangeBound&) = default;
};

// SchemaError "Create a range query of the type U64, when the field given was of type Str"
// when the field's values are not of the expected type. The field must be in the schema.
Result<void> check_range_value_type(const Schema& schema, Field field, Type expected);

// Every document of the segment with a term of the field between the bounds, deleted ones
// included.
Result<BitSet> range_docs(const SegmentReader& reader,
                          Field field,
                          const RangeBound& lower,
                          const RangeBound& upper);

}  // namespace quarrix
