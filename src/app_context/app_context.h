// The build-time configuration of the program: identity, the one window, the plug-in
// settings, the permission set, the packed pages and the default window icon.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/app_context/permissions.h"
#include "src/app_context/semver.h"
#include "src/assets/asset_table.h"

namespace vorlix::app_context {

struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;
    std::string title;
    double width = 0;
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    bool center = false;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    std::string title_bar_style;
    bool hidden_title = false;
    bool shadow = true;
    bool accept_first_mouse = false;
    bool drag_drop_enabled = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
};

// Rows of RGBA pixels, 8 bits a channel, decoded from the application icon at build time.
struct Icon {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const uint8_t> rgba;
};

struct AppContext {
    std::string product_name;
    std::string package_name;
    std::string identifier;
    Version version;
    std::vector<WindowConfig> windows;
    std::vector<std::string> bundle_icons;
    std::string frontend_dist;
    // Plug-in name to its settings, in the configuration's order.
    nlohmann::ordered_json plugins;
    PermissionSet permissions;
    const assets::AssetTable* assets = nullptr;
    Icon default_window_icon;

    const WindowConfig* window(std::string_view label) const;
};

// The generated context; no failure path on its fixed data.
AppContext create_app_context();

}  // namespace vorlix::app_context
