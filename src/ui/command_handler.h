// The single entry point behind the window shell's command bridge: it matches the command
// name, runs the command as a task on the runtime and sends its reply.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "src/ui/command_args.h"
#include "src/ui/command_reply.h"
#include "src/ui/command_table.h"

namespace vorlix::ui {

class AppHandle;
class CommandRuntime;

struct CommandCall {
    std::string name;
    CallArgs args;
    // Called exactly once per taken call: from a runtime worker, or from the thread of a body
    // that answers later.
    ReplySender reply;
};

enum class Dispatch {
    Taken,     // the reply will be sent by the call's task
    Declined,  // not a command of this handler: the bridge answers unknown_command_error
};

// The bridge's answer to a declined call.
std::string unknown_command_error(std::string_view name);

// Keeps no state between calls; `handle` may be called from any thread at once.
class CommandHandler {
  public:
    // `table`, `runtime` and `app` must outlive the handler and every call it took.
    CommandHandler(std::span<const CommandEntry> table, CommandRuntime& runtime, AppHandle& app);

    // Matches the whole name exactly, case included, and returns at once; a name whose body
    // is not built is declined.
    Dispatch handle(CommandCall call);

  private:
    std::unordered_map<std::string_view, const CommandEntry*> served_;
    CommandRuntime* runtime_;
    AppHandle* app_;
};

}  // namespace vorlix::ui
