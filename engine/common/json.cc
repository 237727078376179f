#include "engine/common/json.h"

#include <limits>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace quarrix {

namespace {

using Json = nlohmann::ordered_json;

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the rest ("parse
// error at line 1, column 5: ...") is what a reader of the error needs.
std::string without_exception_id(std::string_view message) {
    if (!message.empty() && message.front() == '[') {
        const size_t end = message.find("] ");
        if (end != std::string_view::npos) {
            message.remove_prefix(end + 2);
        }
    }
    return std::string(message);
}

// Builds the value as nlohmann's own parser does, and notes the first key repeated in one
// object. nlohmann's callback parser would do the same but, at the end of every object,
// scans the whole of the enclosing array for a discarded element: quadratic in the length of
// an array of objects (a schema of 100,000 fields took 20 s).
class UniqueKeysSax : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    explicit UniqueKeysSax(Json& result) : json_sax_dom_parser(result, true) {}

    bool start_object(std::size_t len) {
        open_objects_.emplace_back();
        return json_sax_dom_parser::start_object(len);
    }
    bool key(string_t& key) {
        if (!open_objects_.back().insert(key).second && !duplicate) {
            duplicate = key;
        }
        return json_sax_dom_parser::key(key);
    }
    bool end_object() {
        open_objects_.pop_back();
        return json_sax_dom_parser::end_object();
    }

    std::optional<std::string> duplicate;

  private:
    // One key set per object being read, innermost last.
    std::vector<std::set<std::string, std::less<>>> open_objects_;
};

}  // namespace

Result<Json, JsonError> parse_json_unique_keys(std::string_view text) {
    // The parser takes a NUL byte for the end of the input and would accept whatever follows
    // it; JSON text holds none outside its escapes, so one is trailing garbage like any other.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return Err{JsonError{fmt::format(
            "parse error at byte {}: syntax error while parsing value - a NUL byte is no JSON",
            nul + 1)}};
    }
    Json value;
    UniqueKeysSax sax(value);
    try {
        Json::sax_parse(text.begin(), text.end(), &sax);
    } catch (const Json::exception& e) {
        // Syntax errors, and numbers too large for a double ("1e999"), which nlohmann reports
        // as out_of_range. A duplicate met before either is the first fault of the text.
        if (!sax.duplicate) {
            return Err{JsonError{without_exception_id(e.what())}};
        }
    }
    if (sax.duplicate) {
        return Err{JsonError{"duplicate field `" + *sax.duplicate + "`"}};
    }
    return value;
}

JsonError json_unknown_variant(std::string_view found, std::span<const std::string_view> names) {
    std::string expected;
    if (names.size() == 2) {
        expected = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
        expected = "one of ";
        for (size_t i = 0; i < names.size(); ++i) {
            expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
        }
    }
    return JsonError{fmt::format("unknown variant `{}`, expected {}", found, expected)};
}

Result<size_t, JsonError> json_variant_index(std::string_view found,
                                             std::span<const std::string_view> names) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == found) {
            return i;
        }
    }
    return Err{json_unknown_variant(found, names)};
}

Result<JsonObjectReader, JsonError> JsonObjectReader::open(const Json& value,
                                                           std::string_view record) {
    if (!value.is_object()) {
        return Err{JsonError{
            fmt::format("invalid type: {}, expected {}", json_value_description(value), record)}};
    }
    return JsonObjectReader(value, record);
}

const Json* JsonObjectReader::optional(std::string_view key) const {
    const auto it = object_->find(key);
    if (it == object_->end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

Result<const Json*, JsonError> JsonObjectReader::required(std::string_view key) const {
    const auto it = object_->find(key);
    if (it == object_->end()) {
        return Err{JsonError{fmt::format("missing field `{}` in {}", key, record_)}};
    }
    return &*it;
}

Result<bool, JsonError> JsonObjectReader::required_bool(std::string_view key) const {
    return as_bool(key, *QX_TRY(required(key)));
}

Result<std::optional<bool>, JsonError> JsonObjectReader::optional_bool(std::string_view key) const {
    const Json* value = optional(key);
    if (!value) {
        return std::optional<bool>();
    }
    return std::optional<bool>(QX_TRY(as_bool(key, *value)));
}

Result<uint64_t, JsonError> JsonObjectReader::required_u64(std::string_view key) const {
    return as_u64(key, *QX_TRY(required(key)));
}

Result<uint32_t, JsonError> JsonObjectReader::required_u32(std::string_view key) const {
    const Json& value = *QX_TRY(required(key));
    const uint64_t wide = QX_TRY(as_u64(key, value));
    if (wide > std::numeric_limits<uint32_t>::max()) {
        return Err{JsonError{fmt::format("invalid value for field `{}` in {}: {}, expected u32",
                                         key, record_, json_value_description(value))}};
    }
    return static_cast<uint32_t>(wide);
}

Result<std::string, JsonError> JsonObjectReader::required_string(std::string_view key) const {
    return as_string(key, *QX_TRY(required(key)));
}

Result<bool, JsonError> JsonObjectReader::as_bool(std::string_view key, const Json& value) const {
    if (!value.is_boolean()) {
        return Err{wrong_type(key, value, "a boolean")};
    }
    return value.get<bool>();
}

Result<uint64_t, JsonError> JsonObjectReader::as_u64(std::string_view key,
                                                     const Json& value) const {
    // The parser gives every non-negative integer the unsigned kind.
    if (!value.is_number_unsigned()) {
        return Err{wrong_type(key, value, "u64")};
    }
    return value.get<uint64_t>();
}

Result<std::string, JsonError> JsonObjectReader::as_string(std::string_view key,
                                                           const Json& value) const {
    if (!value.is_string()) {
        return Err{wrong_type(key, value, "a string")};
    }
    return value.get<std::string>();
}

JsonError JsonObjectReader::wrong_type(std::string_view key,
                                       const Json& value,
                                       std::string_view expected) const {
    return JsonError{fmt::format("invalid type for field `{}` in {}: {}, expected {}", key, record_,
                                 json_value_description(value), expected)};
}

}  // namespace quarrix
