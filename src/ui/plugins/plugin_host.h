// What the pages' plug-in calls need of the desktop: the window shell implements it on GTK,
// the test host records the calls and answers from a script.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/common/result.h"

namespace vorlix::ui::plugins {

struct ConfirmRequest {
    std::string message;
    std::string title;
    std::string kind;  // "info", "warning" or "error"; empty for the plain look
    std::string ok_label;
    std::string cancel_label;
    bool ok_only = false;  // a message box: one button, nothing to decline
};

struct OpenRequest {
    bool directory = false;
    bool multiple = false;
    std::string title;
    std::string default_path;
};

// Called from command-runtime workers; an implementation hands GTK work to the main thread and
// may block the worker while the user answers a dialog.
class PluginHost {
  public:
    PluginHost() = default;
    virtual ~PluginHost() = default;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // `path` is absolute and `url` has passed the permission set's address limits.
    virtual void open_path(const std::string& path) = 0;
    virtual void open_url(const std::string& url) = 0;
    // Shows the item selected in the file manager, or at least its folder.
    virtual void reveal_item_in_dir(const std::string& path) = 0;
    // True when the user accepts.
    virtual bool confirm(const ConfirmRequest& request) = 0;
    // The chosen paths; empty when the user cancels.
    virtual std::vector<std::string> open(const OpenRequest& request) = 0;
    // Ends the process: never returns in the program, returns in a host that only records it.
    virtual void exit(int code) = 0;
    // Starts the program again in this process; returns only when that failed (the error),
    // or in a host that only records it.
    virtual quarrix::Result<void, std::string> restart() = 0;
    // Moves the window with the pointer while the button that pressed the page stays down.
    virtual quarrix::Result<void, std::string> start_dragging(const std::string& window) = 0;
    virtual quarrix::Result<void, std::string> toggle_maximize(const std::string& window) = 0;
};

}  // namespace vorlix::ui::plugins
