// What a command sends back to the page: a JSON value, or an error whose value is a JSON
// string.
#pragma once

#include <functional>
#include <optional>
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

// Sends a call's reply to the page; called once, from any thread.
using ReplySender = std::move_only_function<void(CommandReply)>;

// The reply of one call, owned by whoever will answer it: a runtime task, or the thread a
// body hands its work to. Answers exactly once: a reply dropped unsent (its thread stopped on
// a broken invariant) answers an internal error, so the page's call never waits forever.
class PendingReply {
  public:
    explicit PendingReply(ReplySender sender) : sender_(std::move(sender)) {}
    PendingReply(PendingReply&& other) noexcept : sender_(std::exchange(other.sender_, {})) {}
    PendingReply& operator=(PendingReply&&) = delete;
    PendingReply(const PendingReply&) = delete;
    ~PendingReply();

    bool pending() const { return sender_.has_value(); }
    // The first call sends; later ones do nothing. A sender that throws is logged.
    void send(CommandReply reply);

  private:
    std::optional<ReplySender> sender_;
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
