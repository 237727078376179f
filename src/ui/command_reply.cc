#include "src/ui/command_reply.h"

namespace vorlix::ui {

CommandReply error_reply(std::string_view message) {
    return CommandReply{
        .ok = false,
        .json = nlohmann::json(std::string(message))
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
    };
}

CommandReply null_reply() {
    return CommandReply{.ok = true, .json = "null"};
}

CommandReply encode_reply(const nlohmann::ordered_json& value) {
    try {
        return CommandReply{.ok = true, .json = value.dump()};
    } catch (const nlohmann::json::exception& e) {
        return error_reply(e.what());
    }
}

CommandReply written_reply(JsonWriter& writer) {
    if (writer.error()) {
        return error_reply(*writer.error());
    }
    return CommandReply{.ok = true, .json = writer.take()};
}

}  // namespace vorlix::ui
