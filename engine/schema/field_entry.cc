/*
 * Builds schema fields of each kind, all passing through one helper that checks the name before
 * the entry exists. Entries made with the public constructor skip that check.
 */
#include "engine/schema/field_entry.h"

#include "engine/common/panic.h"

namespace quarrix {

namespace {

// A bad name panics here instead of returning an error, so names that come from users have to be
// tested with is_valid_field_name first.
FieldEntry checked_entry(std::string name, FieldType field_type) {
    QX_CHECK(is_valid_field_name(name), "assertion failed: is_valid_field_name(&field_name)");
    return FieldEntry(std::move(name), std::move(field_type));
}

}  // namespace

// The empty test must come first, as front() on an empty view is undefined. Only a leading "-" is
// refused: "a-b" is valid, "-a" is not.
bool is_valid_field_name(std::string_view name) {
    return !name.empty() && name.front() != '-';
}

FieldEntry FieldEntry::new_text(std::string name, TextOptions options) {
    return checked_entry(std::move(name), FieldType::text(std::move(options)));
}

// Numeric options are small plain values and are copied; text and JSON options are moved because
// they may own a tokenizer name.
FieldEntry FieldEntry::new_u64(std::string name, NumericOptions options) {
    return checked_entry(std::move(name), FieldType::u64(options));
}

FieldEntry FieldEntry::new_i64(std::string name, NumericOptions options) {
    return checked_entry(std::move(name), FieldType::i64(options));
}

FieldEntry FieldEntry::new_f64(std::string name, NumericOptions options) {
    return checked_entry(std::move(name), FieldType::f64(options));
}

FieldEntry FieldEntry::new_date(std::string name, NumericOptions options) {
    return checked_entry(std::move(name), FieldType::date(options));
}

FieldEntry FieldEntry::new_facet(std::string name, FacetOptions options) {
    return checked_entry(std::move(name), FieldType::facet(options));
}

FieldEntry FieldEntry::new_bytes(std::string name, BytesOptions options) {
    return checked_entry(std::move(name), FieldType::bytes(options));
}

FieldEntry FieldEntry::new_json(std::string name, JsonObjectOptions options) {
    return checked_entry(std::move(name), FieldType::json_object(std::move(options)));
}

}  // namespace quarrix
