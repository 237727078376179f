/*
 * Turns choices in the tray menu and clicks on its icon into calls on the app, the window and the
 * rebuild lock. build_tray hands the back end the menu and two small callbacks, which pass each
 * event with the targets to on_tray_menu or on_tray_icon. Neither handler keeps state or switches
 * threads, so the work runs on whichever thread the back end calls from.
 */
#include "src/ui/tray.h"

#include <cstdlib>

#include <fmt/format.h>

#include "engine/common/panic.h"

#include "src/ui/app_handle.h"
#include "src/ui/rebuild_lock.h"
#include "src/ui/window_control.h"

namespace vorlix::ui {

namespace tray = platform::tray;

std::vector<tray::MenuItem> tray_menu_items(std::string_view package_name,
                                            std::string_view package_version) {
    // The ids are what on_tray_menu compares, so a change here needs the same change there.
    // Package "demo" with version "1.2" gives the text "demo v1.2".
    return {
        {"version", fmt::format("{} v{}", package_name, package_version), false},
        {"reindex", "Reindex", true},
        {"hide", "Hide Window", true},
        {"quit", "Quit", true},
    };
}

quarrix::Result<void, std::string> build_tray(tray::TrayBackend& backend,
                                              const tray::IconImage& icon,
                                              std::string_view package_name,
                                              std::string_view package_version,
                                              TrayTargets targets) {
    QX_CHECK(!icon.rgba.empty(), "the application context provides the default window icon");
    QX_CHECK(targets.app != nullptr && targets.window != nullptr && targets.rebuilds != nullptr,
             "the tray's handlers have what they act on");
    // Both callbacks copy the three pointers, so the TrayTargets value itself may go once this
    // returns.
    return backend.install(
        icon, tray_menu_items(package_name, package_version),
        [targets](std::string_view id) { on_tray_menu(id, targets); },
        [targets](const tray::IconEvent& event) { on_tray_icon(event, targets); });
}

void on_tray_menu(std::string_view item_id, const TrayTargets& targets) {
    if (item_id == "reindex") {
        // The pages hear of the request before the rebuild's own events.
        targets.app->emit_all("reindex", R"({"message":""})");
        targets.rebuilds->run(*targets.app);
    } else if (item_id == "hide") {
        targets.window->toggle_window_visibility();
    } else if (item_id == "quit") {
        // No shutdown: nothing is committed, closed or logged; the index recovers on the
        // next start.
        std::_Exit(0);
    }
}

void on_tray_icon(const tray::IconEvent& event, const TrayTargets& targets) {
    // Tested before the kind, so a double click with another button is ignored too.
    if (event.button != tray::MouseButton::Left) {
        return;
    }
    // Acting on the release makes one press and release count once: left-down does nothing,
    // left-up shows the window.
    if (event.kind == tray::IconEvent::Kind::Click && event.state == tray::ButtonState::Up) {
        targets.window->show_and_focus_in_place();
    } else if (event.kind == tray::IconEvent::Kind::DoubleClick) {
        targets.window->toggle_window_visibility();
    }
}

}  // namespace vorlix::ui
