/*
 * Delivers a call's reply at most once and turns values, error texts and written JSON into reply
 * text. Encoding failures become error replies here instead of exceptions.
 */
#include "src/ui/command_reply.h"

#include "engine/common/log.h"
#include "engine/common/panic.h"

namespace vorlix::ui {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::ui::command_reply";

}  // namespace

// A reply that was moved from or already sent has no sender left and stays silent here.
PendingReply::~PendingReply() {
    if (pending()) {
        send(error_reply("internal error: the command ended without a reply"));
    }
}

void PendingReply::send(CommandReply reply) {
    if (!sender_) {
        return;
    }
    // The sender is taken out before it runs, so even if it throws, neither a later send nor the
    // destructor can call it again.
    ReplySender sender = std::move(*sender_);
    sender_.reset();
    try {
        sender(std::move(reply));
    } catch (...) {
        QX_LOG(quarrix::Level::Error, LOG_TARGET, "a reply could not be sent: {}",
               quarrix::describe_current_exception());
    }
}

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
        // Plain `dump` throws on text that is not UTF-8, unlike the replacing form in
        // `error_reply`.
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
