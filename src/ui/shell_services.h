// Start-up's services around the window shell: one process per data folder, the plug-ins
// that carry deep links and OAuth redirects to the pages, and the tray.
#pragma once

#include <memory>
#include <string>

#include "engine/common/result.h"

#include "src/app_context/app_context.h"
#include "src/ui/single_instance.h"

namespace vorlix::ui {

class CommandRuntime;
class WindowShell;

// The first launch's lock and socket. A later launch hands its arguments over and the
// process ends here with code 0; when neither can be done it ends with code 1.
std::unique_ptr<SingleInstance> claim_single_instance();

// Keeps the first launch's `vorlix:` addresses for the pages, serves the deep-link and OAuth
// plug-ins, and brings the window forward on every later launch (on a runtime task).
void start_link_services(WindowShell& shell, CommandRuntime& runtime, SingleInstance& instance);

// Setup's tray, built once on the main thread; its icon file goes into the data folder.
quarrix::Result<void, std::string> build_shell_tray(WindowShell& shell,
                                                    const app_context::AppContext& context);

}  // namespace vorlix::ui
