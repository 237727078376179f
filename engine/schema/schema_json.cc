// The schema's JSON form: an array of {"name", "type", "options"} objects in field-id order.
#include <array>

#include <fmt/format.h>

#include "engine/schema/schema.h"

namespace quarrix {

namespace {

using Json = nlohmann::ordered_json;

// The order is fixed by read_field_type, which switches on a tag's position here: "date" is 4 and
// must stay case 4. Writing takes the tag from FieldType::json_tag instead, so both must spell a
// type alike for a written schema to read back.
constexpr std::array<std::string_view, 8> FIELD_TYPE_TAGS = {
    "text", "u64", "i64", "f64", "date", "facet", "bytes", "json_object"};
// Positions are cast straight to IndexRecordOption, so this order must match the enum's numeric
// values.
constexpr std::array<std::string_view, 3> RECORD_SPELLINGS = {"basic", "freq", "position"};
constexpr std::array<std::string_view, 2> CARDINALITY_SPELLINGS = {"single", "multi"};

std::string_view cardinality_spelling(Cardinality cardinality) {
    return CARDINALITY_SPELLINGS[cardinality == Cardinality::SingleValue ? 0 : 1];
}

// A field that is not indexed yields an explicit null, not a missing key; read_indexing accepts
// both.
Json indexing_to_json(const std::optional<TextFieldIndexing>& indexing) {
    if (!indexing) {
        return nullptr;
    }
    Json json = Json::object();
    json["record"] = index_record_option_name(indexing->record);
    json["fieldnorms"] = indexing->fieldnorms;
    json["tokenizer"] = indexing->tokenizer;
    return json;
}

// Tries the option accessors in turn and writes the keys of the first that gives a pointer. An
// ordered_json object keeps insertion order, so the order of the assignments is the order in the
// output: text puts "indexing" before "stored", JSON objects the reverse.
Json options_to_json(const FieldType& type) {
    Json json = Json::object();
    if (const auto* text = type.text_options()) {
        json["indexing"] = indexing_to_json(text->indexing);
        json["stored"] = text->stored;
    } else if (const auto* numeric = type.numeric_options()) {
        json["indexed"] = numeric->indexed;
        // Written even when false: a reader that finds no "fieldnorms" takes the value of
        // "indexed", so an indexed field without norms would come back with them.
        json["fieldnorms"] = numeric->fieldnorms;
        // No fast cardinality means no key at all, unlike the null written for "indexing".
        if (numeric->fast) {
            json["fast"] = cardinality_spelling(*numeric->fast);
        }
        json["stored"] = numeric->stored;
    } else if (const auto* facet = type.facet_options()) {
        json["stored"] = facet->stored;
    } else if (const auto* bytes = type.bytes_options()) {
        json["indexed"] = bytes->indexed;
        json["fieldnorms"] = bytes->fieldnorms;
        json["fast"] = bytes->fast;
        json["stored"] = bytes->stored;
    } else if (const auto* object = type.json_object_options()) {
        json["stored"] = object->stored;
        json["indexing"] = indexing_to_json(object->indexing);
    }
    return json;
}

// "indexing" of text and JSON object options: absent or null means not indexed.
Result<std::optional<TextFieldIndexing>, JsonError> read_indexing(const JsonObjectReader& options) {
    const Json* value = options.optional("indexing");
    if (!value) {
        return std::optional<TextFieldIndexing>();
    }
    // The struct name given to open appears in messages, as in "missing field `tokenizer` in
    // struct TextFieldIndexing".
    const JsonObjectReader reader =
        QX_TRY(JsonObjectReader::open(*value, "struct TextFieldIndexing"));
    const std::string record = QX_TRY(reader.required_string("record"));
    TextFieldIndexing indexing;
    // "position" is at 2 in RECORD_SPELLINGS and becomes the enumerator with value 2; an unknown
    // spelling returns an error before the cast.
    indexing.record =
        static_cast<IndexRecordOption>(QX_TRY(json_variant_index(record, RECORD_SPELLINGS)));
    indexing.fieldnorms = QX_TRY(reader.required_bool("fieldnorms"));
    indexing.tokenizer = QX_TRY(reader.required_string("tokenizer"));
    return std::optional<TextFieldIndexing>(std::move(indexing));
}

Result<TextOptions, JsonError> read_text_options(const Json& value) {
    const JsonObjectReader reader = QX_TRY(JsonObjectReader::open(value, "struct TextOptions"));
    TextOptions options;
    options.indexing = QX_TRY(read_indexing(reader));
    options.stored = QX_TRY(reader.required_bool("stored"));
    return options;
}

// Shared by u64, i64, f64 and date, whose options have the same keys.
Result<NumericOptions, JsonError> read_numeric_options(const Json& value) {
    const JsonObjectReader reader =
        QX_TRY(JsonObjectReader::open(value, "struct NumericOptionsDeser"));
    NumericOptions options;
    options.indexed = QX_TRY(reader.required_bool("indexed"));
    // An absent or null "fieldnorms" follows "indexed", so this has to come after it:
    // {"indexed":true,"stored":false} gives true.
    options.fieldnorms = QX_TRY(reader.optional_bool("fieldnorms")).value_or(options.indexed);
    // Null counts as absent and leaves the cardinality unset, meaning the field is not fast.
    if (const Json* fast = reader.optional("fast")) {
        const std::string spelling = QX_TRY(reader.as_string("fast", *fast));
        const size_t index = QX_TRY(json_variant_index(spelling, CARDINALITY_SPELLINGS));
        options.fast = index == 0 ? Cardinality::SingleValue : Cardinality::MultiValues;
    }
    options.stored = QX_TRY(reader.required_bool("stored"));
    return options;
}

Result<FacetOptions, JsonError> read_facet_options(const Json& value) {
    const JsonObjectReader reader = QX_TRY(JsonObjectReader::open(value, "struct FacetOptions"));
    return FacetOptions{.stored = QX_TRY(reader.required_bool("stored"))};
}

Result<BytesOptions, JsonError> read_bytes_options(const Json& value) {
    const JsonObjectReader reader =
        QX_TRY(JsonObjectReader::open(value, "struct BytesOptionsDeser"));
    BytesOptions options;
    options.indexed = QX_TRY(reader.required_bool("indexed"));
    options.fieldnorms = QX_TRY(reader.optional_bool("fieldnorms")).value_or(options.indexed);
    // A required boolean here, where numeric fields take an optional cardinality spelling.
    options.fast = QX_TRY(reader.required_bool("fast"));
    options.stored = QX_TRY(reader.required_bool("stored"));
    return options;
}

Result<JsonObjectOptions, JsonError> read_json_object_options(const Json& value) {
    const JsonObjectReader reader =
        QX_TRY(JsonObjectReader::open(value, "struct JsonObjectOptions"));
    JsonObjectOptions options;
    options.stored = QX_TRY(reader.required_bool("stored"));
    options.indexing = QX_TRY(read_indexing(reader));
    return options;
}

// `kind` is the tag's index in FIELD_TYPE_TAGS.
Result<FieldType, JsonError> read_field_type(size_t kind, const Json& options) {
    switch (kind) {
        case 0:
            return FieldType::text(QX_TRY(read_text_options(options)));
        case 1:
            return FieldType::u64(QX_TRY(read_numeric_options(options)));
        case 2:
            return FieldType::i64(QX_TRY(read_numeric_options(options)));
        case 3:
            return FieldType::f64(QX_TRY(read_numeric_options(options)));
        case 4:
            return FieldType::date(QX_TRY(read_numeric_options(options)));
        case 5:
            return FieldType::facet(QX_TRY(read_facet_options(options)));
        case 6:
            return FieldType::bytes(QX_TRY(read_bytes_options(options)));
        // Index 7, "json_object". json_variant_index has already refused unknown tags, so no other
        // value arrives here from read_field_entry.
        default:
            return FieldType::json_object(QX_TRY(read_json_object_options(options)));
    }
}

Result<FieldEntry, JsonError> read_field_entry(const Json& value) {
    const JsonObjectReader reader = QX_TRY(JsonObjectReader::open(value, "struct FieldEntry"));
    std::string name = QX_TRY(reader.required_string("name"));
    const Json& type = *QX_TRY(reader.required("type"));
    const std::string tag = QX_TRY(reader.as_string("type", type));
    // The tag is checked before the options are required, so an unknown tag is reported as
    // such even when the options are missing too.
    const size_t kind = QX_TRY(json_variant_index(tag, FIELD_TYPE_TAGS));
    const Json& options = *QX_TRY(reader.required("options"));
    // The plain constructor, unlike factories such as FieldEntry::new_text, does not check the
    // name, so "" or "-a" is kept.
    return FieldEntry(std::move(name), QX_TRY(read_field_type(kind, options)));
}

}  // namespace

Json Schema::to_json() const {
    Json entries = Json::array();
    for (const FieldEntry& entry : fields()) {
        Json json = Json::object();
        json["name"] = entry.name();
        json["type"] = entry.field_type().json_tag();
        json["options"] = options_to_json(entry.field_type());
        entries.push_back(std::move(json));
    }
    return entries;
}

// Entries go through a SchemaBuilder, so the position in the array becomes the field id and the
// name map is rebuilt on the way. The first entry that fails ends the read with its error and the
// partly filled builder is dropped; an empty array gives a schema with no fields.
Result<Schema, JsonError> Schema::from_json(const Json& json) {
    if (!json.is_array()) {
        return Err{JsonError{
            fmt::format("invalid type: {}, expected struct Schema", json_value_description(json))}};
    }
    SchemaBuilder builder;
    for (const Json& value : json) {
        builder.add_field(QX_TRY(read_field_entry(value)));
    }
    return std::move(builder).build();
}

}  // namespace quarrix
