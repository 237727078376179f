// The plug-ins' desktop side on GTK: dialogs over the main window, dragging and maximizing it,
// the file manager over D-Bus, and the default applications through "xdg-open".
#pragma once

#include <memory>

#include "src/ui/plugins/plugin_host.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vorlix::ui::plugins {

class GtkPluginHost final : public PluginHost {
  public:
    // On the main thread; `window` (labelled "main") holds `view` and outlives the host.
    GtkPluginHost(GtkWindow* window, WebKitWebView* view);
    ~GtkPluginHost() override;

    void open_path(const std::string& path) override;
    void open_url(const std::string& url) override;
    void reveal_item_in_dir(const std::string& path) override;
    bool confirm(const ConfirmRequest& request) override;
    std::vector<std::string> open(const OpenRequest& request) override;
    [[noreturn]] void exit(int code) override;
    quarrix::Result<void, std::string> restart() override;
    quarrix::Result<void, std::string> start_dragging(const std::string& window) override;
    quarrix::Result<void, std::string> toggle_maximize(const std::string& window) override;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace vorlix::ui::plugins
