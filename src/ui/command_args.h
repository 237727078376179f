// Command arguments: the kinds a command declares, and their decoding from what the page sent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/common/result.h"

namespace vorlix::ui {

class AppHandle;

enum class ArgKind : uint8_t {
    Text,           // a string, the empty one included
    Count,          // an integer from 0 to 2^64 - 1
    SmallCount,     // an integer from 0 to 255
    Flag,           // true or false
    OptionalText,   // as Text; absent or null is no value
    OptionalFlag,   // as Flag; absent or null is no value
    OptionalCount,  // as Count; absent or null is no value
    App,            // the application handle: supplied by the shell, never sent by the page
};

struct ArgRule {
    std::string_view key;  // the page's lower-camel-case key, matched exactly
    ArgKind kind;
};

// A byte payload sent instead of a JSON object.
struct RawBytes {
    std::string bytes;
};

// The arguments as the bridge hands them over: a JSON value (an object; null stands for no
// arguments) or raw bytes.
using CallArgs = std::variant<nlohmann::json, RawBytes>;

// One decoded argument; the alternative follows the kind, in ArgKind's order.
using ArgValue = std::variant<std::string,
                              uint64_t,
                              uint8_t,
                              bool,
                              std::optional<std::string>,
                              std::optional<bool>,
                              std::optional<uint64_t>,
                              AppHandle*>;

// Decodes `rules` in order; the first argument that does not fit ends decoding with the
// argument error text, and the later ones are not looked at.
quarrix::Result<std::vector<ArgValue>, std::string> decode_args(std::string_view command,
                                                                std::span<const ArgRule> rules,
                                                                const CallArgs& args,
                                                                AppHandle& app);

}  // namespace vorlix::ui
