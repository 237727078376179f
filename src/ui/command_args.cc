/*
 * Turns the payload of one command call into typed values, one per declared rule and in the order
 * of the rules. decode_args first settles whether the payload can be searched by key, then walks
 * the rules: the application handle comes from the caller, an absent or null key becomes an empty
 * optional or an error, and a present value goes through convert. A misfit leaves convert as a
 * bare nullopt, and decode_args words the error from the kind and the value found. Calls share
 * nothing but one constant empty object.
 */
#include "src/ui/command_args.h"

#include <limits>

#include <fmt/format.h>

#include "engine/common/panic.h"

namespace vorlix::ui {

namespace {

using quarrix::Err;
using quarrix::Result;
using Json = nlohmann::json;

// What the page sent in place of the expected value. Strings are not quoted back: a page may
// send a secret under the wrong key.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::binary:
            return "binary data";
        // Numbers and booleans are shown as JSON text. The dump is of the parsed value, not of
        // what was typed, so 1e2 comes back as 100.0.
        default:
            return value.dump();
    }
}

// An optional kind shares the wording of its required twin: null counts as absent, so it never
// ends in this message.
std::string_view expected(ArgKind kind) {
    switch (kind) {
        case ArgKind::Text:
        case ArgKind::OptionalText:
            return "a string";
        case ArgKind::Count:
        case ArgKind::OptionalCount:
            return "an unsigned integer";
        case ArgKind::SmallCount:
            return "an integer from 0 to 255";
        case ArgKind::Flag:
        case ArgKind::OptionalFlag:
            return "a boolean";
        case ArgKind::App:
            break;
    }
    quarrix::panic("the application handle is not read from JSON");
}

// A non-negative integer written without fraction or exponent. The parser keeps such a
// number as an integer only when it fits 64 bits; "-0" reads as the signed integer 0.
std::optional<uint64_t> as_count(const Json& value) {
    if (value.is_number_unsigned()) {
        return value.get<uint64_t>();
    }
    // Unsigned values have returned above, so reading an int64_t here cannot wrap a count over
    // 2^63 - 1 into a negative number.
    if (value.is_number_integer() && value.get<int64_t>() >= 0) {
        return static_cast<uint64_t>(value.get<int64_t>());
    }
    return std::nullopt;
}

// The value of a present, non-null key.
std::optional<ArgValue> convert(ArgKind kind, const Json& value) {
    switch (kind) {
        case ArgKind::Text:
        case ArgKind::OptionalText:
            if (!value.is_string()) {
                return std::nullopt;
            }
            if (kind == ArgKind::Text) {
                return ArgValue(value.get<std::string>());
            }
            // The explicit optional selects the variant alternative that belongs to the kind; a
            // bare string would land in the one for Text.
            return ArgValue(std::optional<std::string>(value.get<std::string>()));
        case ArgKind::Count:
        case ArgKind::OptionalCount: {
            std::optional<uint64_t> count = as_count(value);
            if (!count) {
                return std::nullopt;
            }
            if (kind == ArgKind::Count) {
                return ArgValue(*count);
            }
            return ArgValue(std::optional<uint64_t>(*count));
        }
        case ArgKind::SmallCount: {
            std::optional<uint64_t> count = as_count(value);
            // The range is tested on all 64 bits before the cast, which would otherwise turn 256
            // into 0.
            if (!count || *count > std::numeric_limits<uint8_t>::max()) {
                return std::nullopt;
            }
            return ArgValue(static_cast<uint8_t>(*count));
        }
        case ArgKind::Flag:
        case ArgKind::OptionalFlag:
            if (!value.is_boolean()) {
                return std::nullopt;
            }
            if (kind == ArgKind::Flag) {
                return ArgValue(value.get<bool>());
            }
            return ArgValue(std::optional<bool>(value.get<bool>()));
        case ArgKind::App:
            break;
    }
    return std::nullopt;
}

// The empty optional has the kind's own type, so the variant alternative still follows the kind
// when there is no value. Other kinds panic, hence the is_optional test before the call.
ArgValue absent(ArgKind kind) {
    switch (kind) {
        case ArgKind::OptionalText:
            return std::optional<std::string>();
        case ArgKind::OptionalFlag:
            return std::optional<bool>();
        case ArgKind::OptionalCount:
            return std::optional<uint64_t>();
        default:
            quarrix::panic("only optional arguments may be absent");
    }
}

// Must name the same kinds as absent: one accepted here but not handled there would panic on a
// missing key.
bool is_optional(ArgKind kind) {
    return kind == ArgKind::OptionalText || kind == ArgKind::OptionalFlag ||
           kind == ArgKind::OptionalCount;
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view what) {
    return fmt::format("argument `{}` of `{}`: {}", key, command, what);
}

}  // namespace

Result<std::vector<ArgValue>, std::string> decode_args(std::string_view command,
                                                       std::span<const ArgRule> rules,
                                                       const CallArgs& args,
                                                       AppHandle& app) {
    // Stands in for a null payload, so that optional arguments come out empty and a required one
    // is reported as a missing key.
    static const Json NO_ARGUMENTS = Json::object();
    const Json* object = nullptr;
    // A payload of the wrong shape is only noted here. The error waits for the first rule that
    // needs JSON, so a command that takes just the application handle accepts any payload.
    std::string_view not_an_object;
    if (std::holds_alternative<RawBytes>(args)) {
        not_an_object = "raw bytes";
    } else {
        const Json& json = std::get<Json>(args);
        if (json.is_null()) {
            object = &NO_ARGUMENTS;
        } else if (json.is_object()) {
            object = &json;
        } else {
            not_an_object = json.is_array() ? "an array" : "a JSON value that is not an object";
        }
    }

    std::vector<ArgValue> values;
    values.reserve(rules.size());
    for (const ArgRule& rule : rules) {
        if (rule.kind == ArgKind::App) {
            // Stores a borrowed pointer: the application must outlive the returned values.
            values.emplace_back(&app);
            continue;
        }
        if (object == nullptr) {
            return Err{argument_error(
                command, rule.key,
                fmt::format("expected a JSON object of arguments, found {}", not_an_object))};
        }
        auto it = object->find(rule.key);
        if (it == object->end() || it->is_null()) {
            if (!is_optional(rule.kind)) {
                return Err{argument_error(command, rule.key, "missing required key")};
            }
            values.push_back(absent(rule.kind));
            continue;
        }
        std::optional<ArgValue> value = convert(rule.kind, *it);
        if (!value) {
            return Err{argument_error(
                command, rule.key,
                fmt::format("expected {}, found {}", expected(rule.kind), describe(*it)))};
        }
        values.push_back(std::move(*value));
    }
    return values;
}

}  // namespace vorlix::ui
