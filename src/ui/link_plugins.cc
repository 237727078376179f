/*
 * Answers the pages' deep-link and OAuth-listener commands by name. Arguments are checked here,
 * and a bad one becomes an error reply before a listener is touched. An unmatched name falls
 * through to nullopt, so the caller can tell it from a command that failed. The listeners belong
 * to the object, while deep links come from the shared deep_links().
 */
#include "src/ui/link_plugins.h"

#include <cstdint>
#include <vector>

#include "src/ui/deep_links.h"

namespace vorlix::ui {

namespace {

using Json = nlohmann::json;

// Only a JSON integer stored as unsigned passes, so -1, 80.0 and "80" are refused. 65535 is the
// largest port taken; without the limit 65536 would wrap to 0 in the cast.
std::optional<uint16_t> port_of(const Json& value) {
    if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT16_MAX) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value.get<uint64_t>());
}

// The listener's settings come as the arguments themselves or under `config`.
const Json& start_config(const Json& args) {
    // contains comes before [] because indexing a const object by an absent key is undefined in
    // this library. The result refers into args and lives only as long as it.
    if (args.is_object() && args.contains("config") && args["config"].is_object()) {
        return args["config"];
    }
    return args;
}

CommandReply deep_link_current() {
    const std::optional<std::vector<std::string>> current = deep_links().current();
    if (!current) {
        return null_reply();
    }
    return encode_reply(nlohmann::ordered_json(*current));
}

CommandReply deep_link_register(const Json& args) {
    // value() throws on anything but an object, hence the first test; a missing scheme becomes
    // null and fails the string test.
    if (!args.is_object() || !args.value("scheme", Json()).is_string()) {
        return error_reply("invalid args `scheme` for command `register`: expected a string");
    }
    if (args["scheme"].get<std::string>() != DEEP_LINK_SCHEME) {
        return error_reply("only the vorlix scheme can be registered");
    }
    return null_reply();
}

}  // namespace

std::optional<CommandReply> LinkPlugins::handle(std::string_view name, const Json& args) {
    if (name == "plugin:deep-link|get_current") {
        return deep_link_current();
    }
    if (name == "plugin:deep-link|register") {
        return deep_link_register(args);
    }
    if (name == "plugin:oauth|start") {
        const Json& config = start_config(args);
        std::vector<uint16_t> ports;
        // Absent and null both mean no ports were named, and start then gets an empty list. One
        // bad entry refuses the whole list.
        if (config.is_object() && config.contains("ports") && !config["ports"].is_null()) {
            if (!config["ports"].is_array()) {
                return error_reply("invalid args `ports` for command `start`: expected a list");
            }
            for (const Json& value : config["ports"]) {
                const std::optional<uint16_t> port = port_of(value);
                if (!port) {
                    return error_reply(
                        "invalid args `ports` for command `start`: expected port numbers");
                }
                ports.push_back(*port);
            }
        }
        std::optional<std::string> response;
        if (config.is_object() && config.contains("response") && !config["response"].is_null()) {
            if (!config["response"].is_string()) {
                return error_reply(
                    "invalid args `response` for command `start`: expected a string");
            }
            response = config["response"].get<std::string>();
        }
        auto started = listeners_.start(ports, std::move(response));
        if (!started) {
            return error_reply(started.error());
        }
        return encode_reply(*started);
    }
    if (name == "plugin:oauth|cancel") {
        // Here a port is required: a missing one and an unusable one give the same reply.
        const std::optional<uint16_t> port =
            args.is_object() && args.contains("port") ? port_of(args["port"]) : std::nullopt;
        if (!port) {
            return error_reply("invalid args `port` for command `cancel`: expected a port number");
        }
        if (auto cancelled = listeners_.cancel(*port); !cancelled) {
            return error_reply(cancelled.error());
        }
        return null_reply();
    }
    return std::nullopt;
}

}  // namespace vorlix::ui
