/*
 * Opens a segment's fast-field columns, checking the request against the schema and the column
 * lengths against the segment. check_type and bytes refuse a field that does not fit the request,
 * and sub_file finds a column's slice by field and index. When max_doc_ is set, check_first_column
 * runs on a field's first column as it is opened. It must pass before check_values_column, which
 * reads the last offset.
 */
#include "engine/fastfield/fast_field_readers.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"

namespace quarrix {

namespace {

// The column type and cardinality a field's fast values have, or none.
std::optional<std::pair<FastType, Cardinality>> fast_column_of(const FieldType& type) {
    const std::optional<Cardinality> cardinality = type.fast_cardinality();
    if (!cardinality) {
        return std::nullopt;
    }
    switch (type.value_type()) {
        case Type::U64:
        case Type::Facet:
            return std::pair(FastType::U64, *cardinality);
        case Type::I64:
            return std::pair(FastType::I64, *cardinality);
        case Type::F64:
            return std::pair(FastType::F64, *cardinality);
        case Type::Date:
            return std::pair(FastType::Date, *cardinality);
        // Bytes fields land here as well: their content is not a typed value, and they are opened
        // through bytes().
        default:
            return std::nullopt;
    }
}

QuarrixError not_a_fast_field(const std::string& name) {
    return QuarrixError::schema_error(
        fmt::format("Field {} is not a fast field.", debug_str(name)));
}

}  // namespace

std::string fast_field_not_available_text(const std::string& field_name) {
    return fmt::format("Fast field not available: '{}'", debug_str(field_name));
}

Result<void> FastFieldReaders::check_type(Field field,
                                          FastType type,
                                          Cardinality cardinality) const {
    const FieldEntry& entry = schema_.get_field_entry(field);
    const auto column = fast_column_of(entry.field_type());
    if (!column) {
        return Err{not_a_fast_field(entry.name())};
    }
    // Type is compared before cardinality, so a field wrong in both is reported for its type: a
    // multi-valued I64 field asked for as a single U64 gives "is of type I64, expected U64".
    if (column->first != type) {
        return Err{QuarrixError::schema_error(
            fmt::format("Field {} is of type {}, expected {}.", debug_str(entry.name()),
                        fast_type_name(column->first), fast_type_name(type)))};
    }
    if (column->second != cardinality) {
        return Err{QuarrixError::schema_error(
            fmt::format("Field {} is of cardinality {}, expected {}.", debug_str(entry.name()),
                        cardinality_name(column->second), cardinality_name(cardinality)))};
    }
    return {};
}

Result<BytesFastFieldReader> FastFieldReaders::bytes(Field field) const {
    const FieldEntry& entry = schema_.get_field_entry(field);
    const BytesOptions* options = entry.field_type().bytes_options();
    // Null means the field is not a bytes field, so this has to precede the look at options->fast.
    if (options == nullptr) {
        return Err{QuarrixError::schema_error(fast_field_not_available_text(entry.name()))};
    }
    if (!options->fast) {
        return Err{not_a_fast_field(entry.name())};
    }
    // Index 0 sends the offsets through check_first_column. The documents' bytes in sub-file 1 are
    // passed on as a plain slice, not opened as a codec column.
    auto offsets = QX_TRY(typed_fast_field_reader_with_idx<uint64_t>(field, 0));
    return BytesFastFieldReader::open(std::move(offsets), QX_TRY(sub_file(field, 1)));
}

Result<void> FastFieldReaders::check_first_column(Field field,
                                                  const ColumnCodecReader& column) const {
    if (!max_doc_) {
        return {};
    }
    const FieldType& type = schema_.get_field_entry(field).field_type();
    const bool offsets =
        type.value_type() == Type::Bytes || type.fast_cardinality() == Cardinality::MultiValues;
    // Offsets need one entry more, the one at position max_doc that check_values_column reads as
    // the number of values: 3 documents need 4 offsets. Widening to 64 bits before adding keeps
    // the largest DocId from wrapping to 0.
    const uint64_t needed = uint64_t{*max_doc_} + (offsets ? 1 : 0);
    if (!column.holds(needed)) {
        return Err{QuarrixError::data_corruption(fmt::format(
            "The fast field column of {} is shorter than the {} {} of its segment",
            debug_str(schema_.get_field_name(field)), needed, offsets ? "offsets" : "values"))};
    }
    return {};
}

Result<void> FastFieldReaders::check_values_column(Field field,
                                                   const ColumnCodecReader& offsets,
                                                   const ColumnCodecReader& values) const {
    if (!max_doc_) {
        return {};
    }
    // Position max_doc can be read because check_first_column has already found max_doc + 1
    // offsets. With 3 documents and offsets 0, 2, 2, 5 this is 5.
    const uint64_t num_vals = offsets.get_u64(*max_doc_);
    // Offsets that never decrease have their largest at the end. With offsets 0, 7, 5 the last is
    // 5 but the largest 7, so one document would reach beyond the 5 values counted; this is
    // refused before the values column is asked for its length.
    if (num_vals != offsets.max_value() || !values.holds(num_vals)) {
        return Err{QuarrixError::data_corruption(fmt::format(
            "The fast field values of {} do not match their offsets ({} values, the largest "
            "offset {})",
            debug_str(schema_.get_field_name(field)), num_vals, offsets.max_value()))};
    }
    return {};
}

Result<FileSlice> FastFieldReaders::sub_file(Field field, size_t idx) const {
    std::optional<FileSlice> slice = fast_fields_.open_read_with_idx(field.field_id(), idx);
    // An absent sub-file is a schema error and not corruption: the file holds no column for this
    // field and index.
    if (!slice) {
        return Err{QuarrixError::schema_error(
            fmt::format("Field({}) data was not found", schema_.get_field_name(field)))};
    }
    return std::move(*slice);
}

}  // namespace quarrix
