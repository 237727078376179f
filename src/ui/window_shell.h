// The window shell on GTK 3 and WebKitGTK: the hidden main window with its web view serving
// the packed pages, the script bridge into the command handler, and the window operations the
// commands and start-up use. GTK is touched only on the main thread; calls from workers are
// handed to it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "src/app_context/app_context.h"
#include "src/ui/app_handle.h"
#include "src/ui/window_control.h"

typedef struct _WebKitWebView WebKitWebView;

namespace vorlix::ui {

// Assembles and runs the application; returns only when the event loop ends.
[[noreturn]] void show();

// The running shell, as the commands reach it.
class CommandHandler;
class LinkPlugins;
class CommandRuntime;

class WindowShell : public AppHandle, public WindowControl {
  public:
    // Needs gtk_init done and the main thread.
    explicit WindowShell(const app_context::AppContext& context);
    ~WindowShell() override;

    // The bridge's calls go to `handler` once it is set.
    void set_handler(CommandHandler* handler);
    // The deep-link and OAuth-listener operations of the pages go to `plugins` once set.
    void set_link_plugins(LinkPlugins* plugins);
    // The pages' plug-in calls are served on `runtime` from now on; it outlives the shell.
    void serve_plugins(CommandRuntime& runtime);
    // The main window's web view; main thread only.
    WebKitWebView* web_view() const;

    std::string package_version() const override;
    void emit_all(std::string_view event, std::string_view payload_json) override;

    // Moves the main window to the pointer's monitor, shows and focuses it, and unminimises it.
    void show_and_focus_main_window() override;
    void toggle_window_visibility() override;
    void show_and_focus_in_place() override;
    // The command's way: moved, shown, focused, not unminimised.
    void show_main_window() override;
    bool is_window_visible() override;
    void copy_to_clipboard(std::string_view text) override;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace vorlix::ui
