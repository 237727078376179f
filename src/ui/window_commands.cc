/*
 * Forwards each command in one step to the application object or the path helpers and keeps no
 * state of its own; a null reply therefore says that the call was made, not that the desktop
 * obeyed.
 */
#include "src/ui/window_commands.h"

#include "src/open_path.h"

namespace vorlix::ui::window_commands {

CommandReply show_main_window(AppHandle& app) {
    app.show_main_window();
    return null_reply();
}

bool is_window_visible(AppHandle& app) {
    return app.is_window_visible();
}

CommandReply open_folder(const std::string& path) {
    utils::open_file_path(path);
    return null_reply();
}

CommandReply open_terminal(const std::string& path) {
    utils::open_file_path_in_terminal(path);
    return null_reply();
}

CommandReply copy_to_clipboard(AppHandle& app, const std::string& text) {
    app.copy_to_clipboard(text);
    return null_reply();
}

}  // namespace vorlix::ui::window_commands
