// What a command sends back to the page: a JSON value, or an error whose value is a JSON
// string.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/ui/json_writer.h"

namespace vorlix::ui {

struct CommandReply {
    bool ok = true;
    // Compact JSON text: the reply value, or the error text as a JSON string.
    std::string json;

    friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

// An error reply carrying `message`; bytes that are not UTF-8 are replaced, so the reply is
// always valid JSON.
CommandReply error_reply(std::string_view message);

CommandReply null_reply();

// Encodes a value compactly. A value that JSON cannot carry (text that is not UTF-8) gives
// an error reply with the encoder's message instead.
CommandReply encode_reply(const nlohmann::ordered_json& value);

// The reply of what JsonWriter writes, or an error reply with the writer's message.
CommandReply written_reply(JsonWriter& writer);

// Values with a `write_json` (numbers, texts, flags, lists, the result records) go through
// JsonWriter; anything else needs an nlohmann `to_json`.
template <class T>
CommandReply value_reply(const T& value) {
    if constexpr (WritesJson<T>) {
        JsonWriter writer;
        write_json(writer, value);
        return written_reply(writer);
    } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
        return encode_reply(value);
    } else {
        return encode_reply(nlohmann::ordered_json(value));
    }
}

}  // namespace vorlix::ui
