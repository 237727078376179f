// The fixed list of fields of one index. Built once, then shared read-only by the index, the
// writers, the readers and the query parser; its JSON form is the "schema" array of meta.json.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/common/json.h"
#include "engine/common/result.h"
#include "engine/schema/field.h"
#include "engine/schema/field_entry.h"

namespace quarrix {

// An immutable handle: copies share the same content, which any thread may read. A default
// schema has no fields.
class Schema {
  public:
    Schema();

    // Exact, case-sensitive lookup; of two entries with the same name, the later one.
    std::optional<Field> get_field(std::string_view name) const;
    // `field` must belong to this schema.
    const FieldEntry& get_field_entry(Field field) const;
    const std::string& get_field_name(Field field) const { return get_field_entry(field).name(); }
    // Every entry; the position in the list is the field id.
    const std::vector<FieldEntry>& fields() const { return inner_->entries; }
    size_t num_fields() const { return inner_->entries.size(); }

    // The array of entries in field-id order, keys in their written order.
    nlohmann::ordered_json to_json() const;
    // Reads the array written by to_json. Expects a value from parse_json_unique_keys, which
    // has already refused duplicate keys; names are taken as stored, unchecked.
    static Result<Schema, JsonError> from_json(const nlohmann::ordered_json& json);

    // The same entries in the same order.
    friend bool operator==(const Schema& a, const Schema& b) { return a.fields() == b.fields(); }

  private:
    friend class SchemaBuilder;
    struct Inner {
        std::vector<FieldEntry> entries;
        std::map<std::string, Field, std::less<>> fields_by_name;
    };
    explicit Schema(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}

    std::shared_ptr<const Inner> inner_;
};

// Used by one thread while the schema is filled.
class SchemaBuilder {
  public:
    SchemaBuilder() = default;

    // The new field's id is the number of entries added before it. A name already added is
    // not refused: the earlier entry keeps its id, and the name leads to the new one.
    Field add_field(FieldEntry entry);
    Field add_text_field(std::string name, TextOptions options);

    Schema build() &&;

  private:
    Schema::Inner inner_;
};

}  // namespace quarrix
