// The fast fields of one opened segment: its `.fast` composite file and the schema that says
// what each column holds. Opens column readers on demand and keeps none open itself; any
// thread may use it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/directory/composite_file.h"
#include "engine/fastfield/fast_field_reader.h"
#include "engine/fastfield/fast_value.h"
#include "engine/fastfield/multivalue_reader.h"
#include "engine/schema/field_type.h"
#include "engine/schema/schema.h"

namespace quarrix {

// "Fast field not available: '\"price\"'": the name in its debug form inside the quotes.
std::string fast_field_not_available_text(const std::string& field_name);

class FastFieldReaders {
  public:
    // With the segment's `max_doc`, every column opened is checked to hold a value for each
    // document (and the offsets of multi-valued and bytes columns one more), and a values
    // column to hold as many values as its offsets count: DataCorruption otherwise. Without
    // it (a file read on its own) lengths are not checked.
    FastFieldReaders(Schema schema,
                     CompositeFile fast_fields,
                     std::optional<DocId> max_doc = std::nullopt)
        : schema_(std::move(schema)), fast_fields_(std::move(fast_fields)), max_doc_(max_doc) {}

    // SchemaError "Field \"name\" is not a fast field.", "Field \"name\" is of type U64,
    // expected I64." or "Field \"name\" is of cardinality SingleValue, expected MultiValues."
    // unless the field's column holds `type` with `cardinality`. Facets are (U64, MultiValues).
    Result<void> check_type(Field field, FastType type, Cardinality cardinality) const;

    // The column of sub-file (field, idx), read as `Item` without checking the field's type.
    // SchemaError "Field(name) data was not found" when the file holds no such sub-file.
    template <class Item>
    Result<DynamicFastFieldReader<Item>> typed_fast_field_reader_with_idx(Field field,
                                                                          size_t idx) const {
        auto reader = QX_TRY(DynamicFastFieldReader<Item>::open(QX_TRY(sub_file(field, idx))));
        if (idx == 0) {
            QX_TRY(check_first_column(field, reader.column()));
        }
        return reader;
    }
    // Offsets from idx 0 and values from idx 1, without checking the field's type.
    template <class Item>
    Result<MultiValuedFastFieldReader<Item>> typed_fast_field_multi_reader(Field field) const {
        auto offsets = QX_TRY(typed_fast_field_reader_with_idx<uint64_t>(field, 0));
        auto values = QX_TRY(typed_fast_field_reader_with_idx<Item>(field, 1));
        QX_TRY(check_values_column(field, offsets.column(), values.column()));
        return MultiValuedFastFieldReader<Item>(std::move(offsets), std::move(values));
    }

    // Checked access: the field must hold `Item` with the reader's cardinality.
    template <class Item>
    Result<DynamicFastFieldReader<Item>> single_reader(Field field) const {
        QX_TRY(check_type(field, FastValue<Item>::TYPE, Cardinality::SingleValue));
        return typed_fast_field_reader_with_idx<Item>(field, 0);
    }
    template <class Item>
    Result<MultiValuedFastFieldReader<Item>> multi_reader(Field field) const {
        QX_TRY(check_type(field, FastValue<Item>::TYPE, Cardinality::MultiValues));
        return typed_fast_field_multi_reader<Item>(field);
    }
    // A facet field's term ordinals.
    Result<MultiValuedFastFieldReader<uint64_t>> facet_reader(Field field) const {
        return multi_reader<uint64_t>(field);
    }

    // A fast bytes field's reader. SchemaError with the not-available text for a field of
    // another type, "Field \"name\" is not a fast field." for bytes without the fast flag.
    Result<BytesFastFieldReader> bytes(Field field) const;

    const Schema& schema() const { return schema_; }

  private:
    Result<FileSlice> sub_file(Field field, size_t idx) const;
    // A field's single column, or its offsets: max_doc values, or max_doc + 1 offsets.
    Result<void> check_first_column(Field field, const ColumnCodecReader& column) const;
    // The last offset is the offsets' largest, and the values column holds that many.
    Result<void> check_values_column(Field field,
                                     const ColumnCodecReader& offsets,
                                     const ColumnCodecReader& values) const;

    Schema schema_;
    CompositeFile fast_fields_;
    std::optional<DocId> max_doc_;
};

}  // namespace quarrix
