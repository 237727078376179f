// The tray on Linux: a status-notifier item (libayatana-appindicator) with a GTK menu.
#pragma once

#include <memory>
#include <string>

#include "src/platform/tray/tray_backend.h"

namespace vorlix::platform::tray {

// Status-notifier hosts deliver only menu activations, so `on_icon` is never called here.
// The icon is written as a PNG file into `icon_folder`, where the host reads it. Needs GTK
// initialised and the main thread.
std::unique_ptr<TrayBackend> appindicator_tray(std::string icon_folder);

}  // namespace vorlix::platform::tray
