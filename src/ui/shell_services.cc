/*
 * Ties the single-process claim, the link plug-ins and the tray to the window shell. The claim
 * comes first, since start_link_services needs the instance it returns; that call then feeds each
 * later launch from the listener thread into a runtime task. The plug-ins and the tray backend are
 * function statics, so they outlive the calls that create them.
 */
#include "src/ui/shell_services.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "src/platform/tray/linux/appindicator_tray.h"
#include "src/ui/command_runtime.h"
#include "src/ui/deep_links.h"
#include "src/ui/launch.h"
#include "src/ui/link_plugins.h"
#include "src/ui/rebuild_lock.h"
#include "src/ui/tray.h"
#include "src/ui/window_shell.h"
#include "src/utils.h"

namespace vorlix::ui {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::ui";

// A working folder that cannot be read gives an empty string instead of an exception.
std::string current_folder() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

}  // namespace

std::unique_ptr<SingleInstance> claim_single_instance() {
    const std::span<const std::string> args = launch_args();
    const SecondLaunch self{std::vector<std::string>(args.begin(), args.end()), current_folder()};
    auto claimed = SingleInstance::claim(utils::data_dir(), self);
    if (!claimed) {
        std::fprintf(stderr, "vorlix: %s\n", claimed.error().c_str());
        std::exit(1);
    }
    if (*claimed == nullptr) {
        std::exit(0);
    }
    return std::move(*claimed);
}

void start_link_services(WindowShell& shell, CommandRuntime& runtime, SingleInstance& instance) {
    // Set before listening starts, so no later launch is handled ahead of the first launch's
    // addresses.
    deep_links().set_current(deep_link_urls(launch_args()));
    static LinkPlugins plugins(shell);
    shell.set_link_plugins(&plugins);
    // The handler only posts, leaving the listener thread free for the next connection. shell and
    // runtime are held by reference and must outlive the listener.
    instance.listen([&shell, &runtime](SecondLaunch launch) {
        runtime.post([&shell, launch = std::move(launch)] {
            try {
                on_second_launch(launch, shell, shell);
            } catch (...) {
                QX_LOG(quarrix::Level::Error, LOG_TARGET, "a second launch failed: {}",
                       quarrix::describe_current_exception());
            }
        });
    });
}

quarrix::Result<void, std::string> build_shell_tray(WindowShell& shell,
                                                    const app_context::AppContext& context) {
    static std::unique_ptr<platform::tray::TrayBackend> backend =
        platform::tray::appindicator_tray(utils::data_dir());
    const app_context::Icon& icon = context.default_window_icon;
    return build_tray(*backend, {icon.width, icon.height, icon.rgba}, context.package_name,
                      context.version.text(), {&shell, &shell, &rebuild_lock()});
}

}  // namespace vorlix::ui
