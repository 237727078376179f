#include "src/ui/settings_commands.h"

#include "src/ui/app_handle.h"

namespace vorlix::ui::settings_commands {

std::string get_app_version(AppHandle& app) {
    return app.package_version();
}

}  // namespace vorlix::ui::settings_commands
