/*
 * Converts between JSON, plain text and the engine's values, led by the value type the schema
 * gives a field. Reading a document goes from document_from_json through value_from_json and, for
 * types written as strings, on to value_from_string; these two answer none on a mismatch, and the
 * caller turns that into an error with the field's name. Writing goes back through value_to_json,
 * and term_from_text reads command-line text without JSON. Nothing is kept between calls.
 */
#include "tools/quarrix_cli/field_values.h"

#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "engine/common/base64.h"
#include "engine/common/datetime.h"
#include "engine/common/debug_fmt.h"
#include "engine/common/json.h"
#include "engine/query_parser/number_text.h"
#include "engine/schema/facet.h"

namespace quarrix_cli {
namespace {

using quarrix::Err;
using quarrix::Type;
using quarrix::Value;
using Json = nlohmann::ordered_json;

// What a field of each type takes, as errors say it.
std::string_view expected_form(Type type) {
    switch (type) {
        case Type::Str:
            return "a string";
        case Type::U64:
            return "an unsigned integer";
        case Type::I64:
            return "an integer";
        case Type::F64:
            return "a number";
        case Type::Date:
            return "an RFC 3339 date string";
        case Type::Facet:
            return "a facet string such as \"/a/b\"";
        case Type::Bytes:
            return "a base64 string";
        case Type::Json:
            return "a JSON object";
    }
    return "a value";
}

// For `id` of type U64 and a found -1 this gives: field "id": expected an unsigned integer, not
// integer `-1` (out of range). The caller supplies `found` already quoted or described.
std::string field_error(const std::string& name, Type type, std::string_view found) {
    return fmt::format("field {}: expected {}, not {}", quarrix::debug_str(name),
                       expected_form(type), found);
}

// Dates, facets and bytes from their string forms; none when the text is not of the form.
std::optional<Value> value_from_string(Type type, std::string_view text) {
    // Only the default branch of value_from_json calls this, so numbers and JSON objects do not
    // get here and the default is a plain refusal. Str accepts whatever text it is given.
    switch (type) {
        case Type::Str:
            return Value::str(std::string(text));
        case Type::Date:
            if (const std::optional<quarrix::DateTime> date = quarrix::parse_rfc3339(text)) {
                return Value::date(*date);
            }
            return std::nullopt;
        case Type::Facet:
            if (auto facet = quarrix::Facet::from_text(text)) {
                return Value::facet(std::move(*facet));
            }
            return std::nullopt;
        case Type::Bytes:
            if (auto bytes = quarrix::decode_base64(text)) {
                return Value::bytes(std::move(*bytes));
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<Value> value_from_json(Type type, const Json& json) {
    switch (type) {
        case Type::U64:
            // The parser stores a non-negative integer as unsigned and a negative one as signed,
            // so this test alone refuses -1. It also refuses 1.0, which is a floating-point number
            // to the parser.
            if (json.is_number_unsigned()) {
                return Value::u64(json.get<uint64_t>());
            }
            return std::nullopt;
        case Type::I64:
            // This must come before the next test, because is_number_integer is true for unsigned
            // numbers too and get<int64_t> does not check the range: 9223372036854775808 would
            // turn into a negative number.
            if (json.is_number_unsigned() &&
                json.get<uint64_t>() > uint64_t{std::numeric_limits<int64_t>::max()}) {
                return std::nullopt;
            }
            if (json.is_number_integer()) {
                return Value::i64(json.get<int64_t>());
            }
            return std::nullopt;
        case Type::F64:
            // Integers are accepted as well; beyond 2^53 they may be rounded to the nearest
            // double.
            if (json.is_number()) {
                return Value::f64(json.get<double>());
            }
            return std::nullopt;
        case Type::Json:
            if (json.is_object()) {
                // Keys sorted, as JSON values are kept.
                return Value::json_object(nlohmann::json(json).get<quarrix::JsonObject>());
            }
            return std::nullopt;
        default:
            if (json.is_string()) {
                return value_from_string(type, json.get_ref<const std::string&>());
            }
            return std::nullopt;
    }
}

std::string describe(Type type, const Json& json) {
    // Strings are quoted whole: a bad date or facet is easier to spot with its text.
    std::string found = quarrix::json_value_description(json);
    // Called only after value_from_json refused the element, so an integer found for an integer
    // field can only have failed on its range. 1.5 for a u64 field gets no such note, nor does an
    // integer in a date field.
    if (json.is_number_integer() && (type == Type::U64 || type == Type::I64)) {
        found += " (out of range)";
    }
    return found;
}

Json value_to_json(const Value& value) {
    // The branches must be `if constexpr`, since each compiles only for its own type. Strings and
    // plain numbers fall to the last one. Bytes need their own branch, or they would become an
    // array of numbers; a pre-tokenized string keeps its text and loses its tokens.
    return std::visit(
        [](const auto& content) -> Json {
            using T = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<T, quarrix::PreTokenizedString>) {
                return content.text;
            } else if constexpr (std::is_same_v<T, quarrix::DateTime>) {
                return quarrix::format_rfc3339(content);
            } else if constexpr (std::is_same_v<T, quarrix::Facet>) {
                return content.to_string();
            } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
                return quarrix::encode_base64(content);
            } else if constexpr (std::is_same_v<T, quarrix::JsonObject>) {
                return Json(nlohmann::json(content));
            } else {
                return content;
            }
        },
        value.variant());
}

}  // namespace

quarrix::Result<quarrix::Document, std::string> document_from_json(const quarrix::Schema& schema,
                                                                   const Json& object) {
    if (!object.is_object()) {
        return Err{fmt::format("expected a JSON object of field values, not {}",
                               quarrix::json_value_description(object))};
    }
    quarrix::Document document;
    for (const auto& [name, json] : object.items()) {
        const std::optional<quarrix::Field> field = schema.get_field(name);
        if (!field) {
            return Err{fmt::format("unknown field {}", quarrix::debug_str(name))};
        }
        const Type type = schema.get_field_entry(*field).field_type().value_type();
        // Shared by single values and array elements, so both follow the same rules. Null succeeds
        // without adding anything, which makes {"id": null} read the same as {}.
        const auto add = [&](const Json& element) -> quarrix::Result<void, std::string> {
            if (element.is_null()) {
                return {};
            }
            std::optional<Value> value = value_from_json(type, element);
            if (!value) {
                return Err{field_error(name, type, describe(type, element))};
            }
            document.add_field_value(*field, std::move(*value));
            return {};
        };
        if (!json.is_array()) {
            // The first error ends the function, and the half-filled document goes with it; a
            // caller never sees part of one.
            QX_TRY(add(json));
            continue;
        }
        // ["a", null, "b"] adds two values in that order, and [] adds none. Arrays are unpacked
        // for JSON fields too, so [{}, {}] is two objects there.
        for (const Json& element : json) {
            if (element.is_array()) {
                return Err{field_error(name, type, "a nested array")};
            }
            QX_TRY(add(element));
        }
    }
    return document;
}

Json document_to_json(const quarrix::Schema& schema, const quarrix::Document& document) {
    Json fields = Json::object();
    for (const auto& [field, values] : document.get_sorted_field_values()) {
        // The reference is used only until the next field is inserted, which may move the entries
        // of an ordered object. Insertion order is output order.
        Json& slot = fields[schema.get_field_name(field)];
        // One value is written bare, so a document read from ["a"] comes back as "a"; reading
        // either form gives the same document.
        if (values.size() == 1) {
            slot = value_to_json(values.front().get());
            continue;
        }
        slot = Json::array();
        for (const Value& value : values) {
            slot.push_back(value_to_json(value));
        }
    }
    return fields;
}

quarrix::Result<quarrix::Term, std::string> term_from_text(const quarrix::Schema& schema,
                                                           quarrix::Field field,
                                                           std::string_view text) {
    const quarrix::FieldEntry& entry = schema.get_field_entry(field);
    const Type type = entry.field_type().value_type();
    // Built before the switch so that the failing branches share one wording: "one" for a u64
    // field gives: expected an unsigned integer, not "one". Whether the field is indexed is not
    // looked at here and is left to the caller.
    const std::string bad = field_error(entry.name(), type, quarrix::debug_str(text));
    switch (type) {
        case Type::Str:
            return quarrix::Term::from_field_text(field, text);
        case Type::U64:
            if (const auto number = quarrix::parse_u64_text(text)) {
                return quarrix::Term::from_field_u64(field, *number);
            }
            return Err{bad};
        case Type::I64:
            if (const auto number = quarrix::parse_i64_text(text)) {
                return quarrix::Term::from_field_i64(field, *number);
            }
            return Err{bad};
        case Type::F64:
            if (const auto number = quarrix::parse_f64_text(text)) {
                return quarrix::Term::from_field_f64(field, *number);
            }
            return Err{bad};
        case Type::Date:
            if (const auto date = quarrix::parse_rfc3339(text)) {
                return quarrix::Term::from_field_date(field, *date);
            }
            return Err{bad};
        case Type::Facet:
            if (const auto facet = quarrix::Facet::from_text(text)) {
                // The term holds the facet's encoded bytes and not the text given, so it has to be
                // built from the parsed facet.
                return quarrix::Term::create_bytes_term(Type::Facet, field, facet->encoded_bytes());
            }
            return Err{bad};
        case Type::Bytes:
            if (const auto bytes = quarrix::decode_base64(text)) {
                return quarrix::Term::from_field_bytes(field, *bytes);
            }
            return Err{bad};
        case Type::Json:
            return Err{fmt::format("field {} is a JSON field: it has no single term to delete by",
                                   quarrix::debug_str(entry.name()))};
    }
    // Reached only by a type outside the enumerators, since each case above returns.
    return Err{bad};
}

}  // namespace quarrix_cli
