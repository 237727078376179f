/*
 * Decides whether a document can go with a schema. check_document takes the values in order and,
 * for each, tests that the field exists, then that the value suits its type, then that a text is
 * not too long. It returns the first failure and changes nothing.
 */
#include "engine/schema/document_check.h"

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"

namespace quarrix {

// A Str field takes a value of any kind; each other type needs its own accessor to yield
// something.
bool value_fits_field(const FieldType& field_type, const Value& value) {
    switch (field_type.value_type()) {
        case Type::Str:
            return true;
        case Type::U64:
            return value.as_u64().has_value();
        case Type::I64:
            return value.as_i64().has_value();
        case Type::F64:
            return value.as_f64().has_value();
        case Type::Date:
            return value.as_date().has_value();
        case Type::Facet:
            return value.as_facet() != nullptr;
        case Type::Bytes:
            return value.as_bytes().has_value();
        case Type::Json:
            return value.as_json_object() != nullptr;
    }
    return false;
}

Result<void> check_text_len(const Schema& schema, Field field, size_t len) {
    // The limit counts bytes, not characters, and a text of exactly the limit passes.
    if (len > MAX_TEXT_VALUE_LEN) {
        return Err{QuarrixError::invalid_argument(
            fmt::format("A text of {} bytes for field {}: texts of 2 GiB or more cannot be indexed",
                        len, debug_str(schema.get_field_entry(field).name())))};
    }
    return {};
}

Result<void> check_document(const Schema& schema, const Document& document) {
    for (const FieldValue& field_value : document.field_values()) {
        // Has to come before the entry lookup below: with three fields the valid ids are 0 to 2,
        // and 3 is refused here.
        if (field_value.field.field_id() >= schema.num_fields()) {
            return Err{QuarrixError::schema_error(
                fmt::format("{} does not belong to the schema", field_value.field.debug()))};
        }
        const FieldEntry& entry = schema.get_field_entry(field_value.field);
        if (!value_fits_field(entry.field_type(), field_value.value)) {
            return Err{QuarrixError::schema_error(
                fmt::format("Expected a {} for field {}",
                            type_name(entry.field_type().value_type()), debug_str(entry.name())))};
        }
        // Chosen by the kind of value, not by the field's type. Pre-tokenized values are measured
        // by their text, not their tokens.
        if (const std::string* text = field_value.value.as_str()) {
            QX_TRY(check_text_len(schema, field_value.field, text->size()));
        } else if (const PreTokenizedString* tokenized = field_value.value.as_pre_tok_str()) {
            QX_TRY(check_text_len(schema, field_value.field, tokenized->text.size()));
        }
    }
    return {};
}

}  // namespace quarrix
