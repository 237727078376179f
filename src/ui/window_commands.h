// The commands that act on the desktop: the main window, a path's folder, the clipboard.
// Failures of the desktop action are ignored; each replies null but is_window_visible.
#pragma once

#include <string>

#include "src/ui/app_handle.h"
#include "src/ui/command_reply.h"

namespace vorlix::ui::window_commands {

CommandReply show_main_window(AppHandle& app);
bool is_window_visible(AppHandle& app);
// The file manager on the path's folder.
CommandReply open_folder(const std::string& path);
// A terminal started in the path's folder.
CommandReply open_terminal(const std::string& path);
CommandReply copy_to_clipboard(AppHandle& app, const std::string& text);

}  // namespace vorlix::ui::window_commands
