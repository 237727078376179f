/*
 * Collects entries in a builder as a list plus a map from name to id, then moves both into one
 * shared read-only block: ids index the list directly, names go through the map.
 */
#include "engine/schema/schema.h"

#include "engine/common/panic.h"

namespace quarrix {

Schema::Schema() : inner_(std::make_shared<const Inner>()) {}

std::optional<Field> Schema::get_field(std::string_view name) const {
    const auto it = inner_->fields_by_name.find(name);
    if (it == inner_->fields_by_name.end()) {
        return std::nullopt;
    }
    return it->second;
}

const FieldEntry& Schema::get_field_entry(Field field) const {
    QX_CHECK(field.field_id() < inner_->entries.size(),
             field.debug() + " does not belong to the schema");
    return inner_->entries[field.field_id()];
}

Field SchemaBuilder::add_field(FieldEntry entry) {
    const Field field(static_cast<uint32_t>(inner_.entries.size()));
    // The name must be copied before the entry is moved from below; adding a, b, a leaves "a" at
    // 2.
    inner_.fields_by_name.insert_or_assign(entry.name(), field);
    inner_.entries.push_back(std::move(entry));
    return field;
}

Field SchemaBuilder::add_text_field(std::string name, TextOptions options) {
    return add_field(FieldEntry::new_text(std::move(name), std::move(options)));
}

Schema SchemaBuilder::build() && {
    return Schema(std::make_shared<const Schema::Inner>(std::move(inner_)));
}

}  // namespace quarrix
