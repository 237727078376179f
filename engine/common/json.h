// JSON reading shared by the engine's text forms (the schema, meta.json, pre-tokenized text):
// strict parsing and error messages that name the key and the record expected.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/common/result.h"

namespace quarrix {

// A failure to read a JSON text or to find the expected shape in it. Syntax errors carry the
// parser's message with its line and column.
struct JsonError {
    std::string message;

    friend bool operator==(const JsonError&, const JsonError&) = default;
};

// Parses the whole text as one JSON value, keeping key order. A key that appears twice in one
// object is refused ("duplicate field `name`"): the plain parser would keep the last value.
Result<nlohmann::ordered_json, JsonError> parse_json_unique_keys(std::string_view text);

// What a value is, as reading errors name it: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"a\"", "sequence" or "map".
template <class Json>
std::string json_value_description(const Json& value) {
    if (value.is_null()) {
        return "null";
    }
    if (value.is_boolean()) {
        return std::string("boolean `") + (value.template get<bool>() ? "true" : "false") + "`";
    }
    if (value.is_number_float()) {
        return "floating point `" + value.dump() + "`";
    }
    if (value.is_number()) {
        return "integer `" + value.dump() + "`";
    }
    if (value.is_string()) {
        return "string " + value.dump();
    }
    if (value.is_array()) {
        return "sequence";
    }
    return "map";
}

// "unknown variant `x`, expected `a` or `b`" (or "expected one of `a`, `b`, `c`").
JsonError json_unknown_variant(std::string_view found, std::span<const std::string_view> names);
// The position of `found` among the accepted spellings, or the unknown-variant error.
Result<size_t, JsonError> json_variant_index(std::string_view found,
                                             std::span<const std::string_view> names);

// Reads the keys of one JSON object; `record` names what was expected ("struct TextOptions")
// in the errors. Keys not asked for are ignored. The value must outlive the reader.
class JsonObjectReader {
  public:
    static Result<JsonObjectReader, JsonError> open(const nlohmann::ordered_json& value,
                                                    std::string_view record);

    // Nullptr when the key is absent or null.
    const nlohmann::ordered_json* optional(std::string_view key) const;
    Result<const nlohmann::ordered_json*, JsonError> required(std::string_view key) const;

    Result<bool, JsonError> required_bool(std::string_view key) const;
    // None when absent or null.
    Result<std::optional<bool>, JsonError> optional_bool(std::string_view key) const;
    Result<uint64_t, JsonError> required_u64(std::string_view key) const;
    // A u64 that must also fit in 32 bits.
    Result<uint32_t, JsonError> required_u32(std::string_view key) const;
    Result<std::string, JsonError> required_string(std::string_view key) const;

    // The value of `key` (already looked up) as the given JSON type.
    Result<bool, JsonError> as_bool(std::string_view key,
                                    const nlohmann::ordered_json& value) const;
    Result<uint64_t, JsonError> as_u64(std::string_view key,
                                       const nlohmann::ordered_json& value) const;
    Result<std::string, JsonError> as_string(std::string_view key,
                                             const nlohmann::ordered_json& value) const;

  private:
    JsonObjectReader(const nlohmann::ordered_json& object, std::string_view record)
        : object_(&object), record_(record) {}

    JsonError wrong_type(std::string_view key,
                         const nlohmann::ordered_json& value,
                         std::string_view expected) const;

    const nlohmann::ordered_json* object_;
    std::string record_;
};

}  // namespace quarrix
