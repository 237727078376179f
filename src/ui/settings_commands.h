// The commands through which the pages read and change the user's settings and learn the
// application version.
#pragma once

#include <string>

namespace vorlix::ui {

class AppHandle;

namespace settings_commands {

std::string get_app_version(AppHandle& app);

}  // namespace settings_commands

}  // namespace vorlix::ui
