// The tray icon and its menu: the package name and version, "Reindex", "Hide Window" and
// "Quit". The tray is the only way the user ends the process; closing windows only hides
// them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/common/result.h"

#include "src/platform/tray/tray_backend.h"

namespace vorlix::ui {

class AppHandle;
class RebuildLock;
class WindowControl;

// The menu in order: the disabled "{package} v{version}" item, then reindex, hide, quit.
std::vector<platform::tray::MenuItem> tray_menu_items(std::string_view package_name,
                                                      std::string_view package_version);

// What the handlers act on; all must outlive the process's event loop.
struct TrayTargets {
    AppHandle* app = nullptr;
    WindowControl* window = nullptr;
    RebuildLock* rebuilds = nullptr;
};

// Installs the icon with the menu and both handlers. A missing icon is a broken invariant;
// the back end's failure is returned, and start-up then ends before the window shows.
quarrix::Result<void, std::string> build_tray(platform::tray::TrayBackend& backend,
                                              const platform::tray::IconImage& icon,
                                              std::string_view package_name,
                                              std::string_view package_version,
                                              TrayTargets targets);

// The menu handler, by exact id: "reindex" emits `reindex` {"message":""} and then runs the
// rebuild under the lock on the calling thread; "hide" toggles the window; "quit" ends the
// process at once with code 0, running nothing else; any other id does nothing.
void on_tray_menu(std::string_view item_id, const TrayTargets& targets);

// The icon handler: a left-button release shows and focuses the window in place, a left
// double click toggles it, everything else is ignored.
void on_tray_icon(const platform::tray::IconEvent& event, const TrayTargets& targets);

}  // namespace vorlix::ui
