// The pages' calls of the shell's plug-ins ("plugin:<module>|<operation>"): checked against the
// permission set, then served on the command runtime by the desktop host.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/app_context/permissions.h"
#include "src/ui/command_handler.h"

namespace vorlix::ui {
class AppHandle;
class CommandRuntime;
}  // namespace vorlix::ui

namespace vorlix::ui::picker {
class PickerLauncher;
}  // namespace vorlix::ui::picker

namespace vorlix::ui::plugins {

class EventListeners;
class PluginHost;
class UpdateCalls;

struct PluginCall {
    std::string name;
    nlohmann::json args;
    std::string view;         // the calling web view's (and window's) label
    std::string page_origin;  // the origin of the page it shows
    ReplySender reply;
};

// Keeps no state of its own between calls; `handle` may be called from any thread at once.
class PluginRouter {
  public:
    // Every reference must outlive the router and the calls it took; `own_origin` is where the
    // program's own pages come from. Without `updates` the updater's operations are not
    // supported.
    PluginRouter(const app_context::PermissionSet& permissions,
                 std::string own_origin,
                 PluginHost& host,
                 AppHandle& app,
                 EventListeners& listeners,
                 CommandRuntime& runtime,
                 UpdateCalls* updates = nullptr);

    static bool is_plugin_call(std::string_view name) {
        return app_context::is_plugin_command(name);
    }

    // Answers every call through its sender, from a runtime worker: the reply, the permission
    // set's refusal, an argument error, or NOT_SUPPORTED for a granted operation that has no
    // back end here.
    void handle(PluginCall call);

    // The Drive picker behind "plugin:picker|open"; without one the operation is not
    // supported. Set before the first call; it must outlive the router.
    void set_picker(picker::PickerLauncher* launcher) { picker_ = launcher; }

  private:
    CommandReply serve(const PluginCall& call);
    CommandReply pick_files(const PluginCall& call);

    const app_context::PermissionSet* permissions_;
    std::string own_origin_;
    PluginHost* host_;
    AppHandle* app_;
    EventListeners* listeners_;
    CommandRuntime* runtime_;
    UpdateCalls* updates_;
    picker::PickerLauncher* picker_ = nullptr;
};

}  // namespace vorlix::ui::plugins
