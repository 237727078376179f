// Documents as the application hands them to the index writer, and their binary form, which
// the document store keeps for every document.
//
// FieldValue: field id u32 little-endian (big-endian only inside terms), a code byte, then:
//   0 Str         string: VInt length, UTF-8 bytes
//   1 U64         8 bytes little-endian
//   2 I64         8 bytes little-endian, not mapped
//   3 Facet       the encoded form as a string
//   4 Bytes       VInt length, the bytes
//   5 Date        whole seconds as i64, 8 bytes little-endian
//   6 F64         mapped to u64 as in terms, 8 bytes little-endian
//   7 extended    a second code; 0 = PreTokStr, its compact JSON as a string
//   8 JsonObject  compact JSON with no length in front: reading stops at its closing brace
// Document: VInt count of field values, then each one in order; empty is 80.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "engine/common/binary_serializable.h"
#include "engine/schema/field.h"
#include "engine/schema/value.h"

namespace quarrix {

struct FieldValue {
    Field field;
    Value value;

    friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

// Values in the caller's order; a field may have any number of them. Nothing checks the
// fields against a schema here.
class Document {
  public:
    Document() = default;
    explicit Document(std::vector<FieldValue> field_values)
        : field_values_(std::move(field_values)) {}

    void add(FieldValue field_value) { field_values_.push_back(std::move(field_value)); }
    void add_field_value(Field field, Value value) {
        field_values_.push_back(FieldValue{field, std::move(value)});
    }

    const std::vector<FieldValue>& field_values() const { return field_values_; }
    size_t len() const { return field_values_.size(); }
    bool is_empty() const { return field_values_.empty(); }

    // The first value of the field in insertion order, or nullptr.
    const Value* get_first(Field field) const;
    // Every value of the field in insertion order.
    std::vector<std::reference_wrapper<const Value>> get_all(Field field) const;
    // The values grouped by field: ascending field ids, each field's values in insertion order.
    std::vector<std::pair<Field, std::vector<std::reference_wrapper<const Value>>>>
    get_sorted_field_values() const;

    friend bool operator==(const Document&, const Document&) = default;

  private:
    std::vector<FieldValue> field_values_;
};

// Reading fails, keeping nothing, on input cut short ("failed to fill whole buffer"), an
// unknown code ("No field type is associated with code 9"), bad UTF-8 or a bad JSON payload.
template <>
struct BinarySerializable<FieldValue> {
    static Result<void, IoError> serialize(const FieldValue& field_value, Write& writer);
    static Result<FieldValue, IoError> deserialize(Bytes& source);
    static Result<FieldValue, IoError> deserialize(Read& source);
};

template <>
struct BinarySerializable<Document> {
    static Result<void, IoError> serialize(const Document& document, Write& writer);
    static Result<Document, IoError> deserialize(Bytes& source);
    static Result<Document, IoError> deserialize(Read& source);
};

}  // namespace quarrix
