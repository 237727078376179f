// The program's launches: its own command line, the handler of a later launch that handed
// over to this process, and the reopen event's handler.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::ui {

class AppHandle;
class WindowControl;

// Kept by main before anything else runs; read-only afterwards.
void set_launch_args(std::vector<std::string> args);
std::span<const std::string> launch_args();

// The list form of the log line: ["a", "b \"c\""], each argument quoted with quotes,
// backslashes and control characters escaped.
std::string args_list_form(std::span<const std::string> args);

// What a later launch sends the running process.
struct SecondLaunch {
    std::vector<std::string> args;
    std::string cwd;
};

// Runs on a runtime task: logs the Info line, sends the launch's `vorlix:` addresses to the
// pages, and brings the main window forward. Nothing else of the arguments is interpreted.
void on_second_launch(const SecondLaunch& launch, AppHandle& app, WindowControl& window);

// The Dock's reopen, whatever it says about visible windows.
void on_reopen(WindowControl& window);

}  // namespace vorlix::ui
