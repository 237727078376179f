// The value types a fast-field column can hold and their u64 forms: columns store the
// order-preserving u64 of every value, and readers turn it back into the field's type.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/common/datetime.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/schema/numeric_mapping.h"
#include "engine/schema/value.h"

namespace quarrix {

// In this order.
enum class FastType : uint8_t { I64, U64, F64, Date };

// "I64", "U64", "F64", "Date".
std::string_view fast_type_name(FastType type);

// The u64 a numeric fast field stores for the value: u64 as is, i64 and f64 by their
// order-preserving maps, a date as its whole seconds through the i64 map. Any other kind is an
// InvalidArgument "Expected a u64/i64/f64 field, got {value's debug form} ".
Result<uint64_t> value_to_u64(const Value& value);

// The item types of typed readers, with the inverse of value_to_u64.
template <class Item>
struct FastValue;

template <>
struct FastValue<uint64_t> {
    static constexpr FastType TYPE = FastType::U64;
    static uint64_t from_u64(uint64_t value) { return value; }
};

template <>
struct FastValue<int64_t> {
    static constexpr FastType TYPE = FastType::I64;
    static int64_t from_u64(uint64_t value) { return u64_to_i64(value); }
};

template <>
struct FastValue<double> {
    static constexpr FastType TYPE = FastType::F64;
    static double from_u64(uint64_t value) { return u64_to_f64(value); }
};

template <>
struct FastValue<DateTime> {
    static constexpr FastType TYPE = FastType::Date;
    // Seconds beyond what DateTime holds (never written from a DateTime) clamp to its ends.
    static DateTime from_u64(uint64_t value);
};

}  // namespace quarrix
