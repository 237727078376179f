#include "src/ui/command_handler.h"

#include <utility>

#include <fmt/format.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "src/ui/command_runtime.h"

namespace vorlix::ui {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::ui::command_handler";

// Without this boundary a body that stops on a broken invariant would send no reply, and the
// page's call would wait forever.
void run_command(const CommandEntry& entry,
                 const CallArgs& args,
                 AppHandle& app,
                 PendingReply reply) {
    try {
        auto values = decode_args(entry.name, entry.args, args, app);
        if (!values) {
            reply.send(error_reply(values.error()));
        } else if (entry.start) {
            entry.start(*values, reply);
        } else {
            reply.send(entry.invoke(*values));
        }
    } catch (...) {
        const std::string failure = quarrix::describe_current_exception();
        QX_LOG(quarrix::Level::Error, LOG_TARGET, "command `{}` ended abnormally: {}", entry.name,
               failure);
        // Nothing when a body that answers later threw after handing its reply on.
        reply.send(error_reply("internal error: " + failure));
    }
}

}  // namespace

std::string unknown_command_error(std::string_view name) {
    return fmt::format("unknown command: {}", name);
}

CommandHandler::CommandHandler(std::span<const CommandEntry> table,
                               CommandRuntime& runtime,
                               AppHandle& app)
    : runtime_(&runtime), app_(&app) {
    for (const CommandEntry& entry : table) {
        // A command without a body stays in the map, empty, so that a name given twice is
        // caught whether or not its bodies are built.
        const bool added = served_.emplace(entry.name, entry.built() ? &entry : nullptr).second;
        QX_CHECK(added, "a command name appears twice");
    }
}

Dispatch CommandHandler::handle(CommandCall call) {
    auto it = served_.find(call.name);
    if (it == served_.end() || it->second == nullptr) {
        return Dispatch::Declined;
    }
    runtime_->post([entry = it->second, app = app_, call = std::move(call)]() mutable {
        run_command(*entry, call.args, *app, PendingReply(std::move(call.reply)));
    });
    return Dispatch::Taken;
}

}  // namespace vorlix::ui
