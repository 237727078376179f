/*
 * Answers questions about a field type from its value type and the one option record it holds. The
 * names and codes come from switches over the enums, while the indexing and column queries probe
 * the record by kind. Some queries build on others: being indexed means having a record option,
 * and being fast mostly means having a cardinality, so a new kind has to be added to the
 * underlying query first.
 */
#include "engine/schema/field_type.h"

#include "engine/common/panic.h"

namespace quarrix {

// The codes are scattered letters, so they are listed instead of tested as a range. Casting an
// unlisted byte would give a Type that no switch handles, and type_name would panic on it.
std::optional<Type> type_from_code(uint8_t code) {
    switch (code) {
        case type_code(Type::Str):
        case type_code(Type::U64):
        case type_code(Type::I64):
        case type_code(Type::F64):
        case type_code(Type::Date):
        case type_code(Type::Facet):
        case type_code(Type::Bytes):
        case type_code(Type::Json):
            return static_cast<Type>(code);
        default:
            return std::nullopt;
    }
}

std::string_view type_name(Type type) {
    switch (type) {
        case Type::Str:
            return "Str";
        case Type::U64:
            return "U64";
        case Type::I64:
            return "I64";
        case Type::F64:
            return "F64";
        case Type::Date:
            return "Date";
        case Type::Facet:
            return "Facet";
        case Type::Bytes:
            return "Bytes";
        case Type::Json:
            return "Json";
    }
    // Reached only with a value that is no enumerator. Leaving out a default case lets compilers
    // warn when a new enumerator is not handled.
    panic("invalid Type value");
}

std::string_view index_record_option_name(IndexRecordOption option) {
    switch (option) {
        case IndexRecordOption::Basic:
            return "basic";
        case IndexRecordOption::Freq:
            return "freq";
        case IndexRecordOption::Position:
            return "position";
    }
    panic("invalid IndexRecordOption value");
}

std::string_view cardinality_name(Cardinality cardinality) {
    return cardinality == Cardinality::SingleValue ? "SingleValue" : "MultiValues";
}

std::string_view FieldType::json_tag() const {
    switch (value_type_) {
        case Type::Str:
            return "text";
        case Type::U64:
            return "u64";
        case Type::I64:
            return "i64";
        case Type::F64:
            return "f64";
        case Type::Date:
            return "date";
        case Type::Facet:
            return "facet";
        case Type::Bytes:
            return "bytes";
        case Type::Json:
            return "json_object";
    }
    panic("invalid Type value");
}

// The result points into this object's options, so it must not outlive the FieldType or be kept
// across an assignment to it.
const TextFieldIndexing* FieldType::text_indexing() const {
    if (const auto* text = text_options(); text && text->indexing) {
        return &*text->indexing;
    }
    if (const auto* json = json_object_options(); json && json->indexing) {
        return &*json->indexing;
    }
    return nullptr;
}

bool FieldType::is_indexed() const {
    return get_index_record_option().has_value();
}

// At most one branch applies, since the variant holds a single record. A text field recording
// Position returns Position, while an indexed u64 returns Basic.
std::optional<IndexRecordOption> FieldType::get_index_record_option() const {
    if (const TextFieldIndexing* indexing = text_indexing()) {
        return indexing->record;
    }
    if (const auto* numeric = numeric_options(); numeric && numeric->indexed) {
        return IndexRecordOption::Basic;
    }
    if (const auto* bytes = bytes_options(); bytes && bytes->indexed) {
        return IndexRecordOption::Basic;
    }
    // Facet options have no indexed flag, so being a facet is enough.
    if (facet_options()) {
        return IndexRecordOption::Basic;
    }
    return std::nullopt;
}

// The norms flag counts only on an indexed field: numeric options with fieldnorms set but indexed
// unset give false.
bool FieldType::has_fieldnorms() const {
    if (const auto* text = text_options()) {
        return text->indexing && text->indexing->fieldnorms;
    }
    if (const auto* numeric = numeric_options()) {
        return numeric->indexed && numeric->fieldnorms;
    }
    if (const auto* bytes = bytes_options()) {
        return bytes->indexed && bytes->fieldnorms;
    }
    // Facets and JSON objects keep no norms.
    return false;
}

bool FieldType::is_stored() const {
    // Compiles only while every option record has a stored member, so a new record needs one too.
    return std::visit([](const auto& options) { return options.stored; }, options_);
}

bool FieldType::is_fast() const {
    // Bytes have to be answered here, because fast_cardinality returns none for them even when
    // they have a column.
    if (const auto* bytes = bytes_options()) {
        return bytes->fast;
    }
    return fast_cardinality().has_value();
}

std::optional<Cardinality> FieldType::fast_cardinality() const {
    if (const auto* numeric = numeric_options()) {
        return numeric->fast;
    }
    if (facet_options()) {
        return Cardinality::MultiValues;
    }
    return std::nullopt;
}

}  // namespace quarrix
