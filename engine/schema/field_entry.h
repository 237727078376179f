// One field of a schema: its name and type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/schema/field_type.h"

namespace quarrix {

// Non-empty and not beginning with "-" (a leading "-" would read as an exclusion in queries).
bool is_valid_field_name(std::string_view name);

class FieldEntry {
  public:
    // Keeps the name unchecked: names read back from an index are taken as they were stored.
    FieldEntry(std::string name, FieldType field_type)
        : name_(std::move(name)), field_type_(std::move(field_type)) {}

    // These check the name and stop the thread when it is not valid: callers pass fixed names.
    static FieldEntry new_text(std::string name, TextOptions options);
    static FieldEntry new_u64(std::string name, NumericOptions options);
    static FieldEntry new_i64(std::string name, NumericOptions options);
    static FieldEntry new_f64(std::string name, NumericOptions options);
    static FieldEntry new_date(std::string name, NumericOptions options);
    static FieldEntry new_facet(std::string name, FacetOptions options);
    static FieldEntry new_bytes(std::string name, BytesOptions options);
    static FieldEntry new_json(std::string name, JsonObjectOptions options);

    const std::string& name() const { return name_; }
    const FieldType& field_type() const { return field_type_; }

    bool is_indexed() const { return field_type_.is_indexed(); }
    bool has_fieldnorms() const { return field_type_.has_fieldnorms(); }
    bool is_stored() const { return field_type_.is_stored(); }
    bool is_fast() const { return field_type_.is_fast(); }

    friend bool operator==(const FieldEntry&, const FieldEntry&) = default;

  private:
    std::string name_;
    FieldType field_type_;
};

}  // namespace quarrix
