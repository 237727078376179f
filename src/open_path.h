// Showing a path's folder to the user in the desktop's file manager or in a terminal.
#pragma once

#include <string>
#include <string_view>

namespace vorlix::utils {

// The folder of a path: the path as given when it names an existing folder (a link to one
// counts), otherwise its parent computed from the text alone ("/" for a top-level entry, ""
// when the text has no parent).
std::string folder_of(std::string_view path);

// The folder that holds `path`, from the text alone: trailing slashes are not a component, so
// "/a/b/" gives "/a"; "/" for a top-level entry and for "/" itself, "" when there is none.
std::string parent_folder(std::string_view path);

// Opens the folder of `path` with "xdg-open". Waits for the tool to exit; its output and
// status are dropped. Only absolute paths are acted on: the text comes from the pages and a
// relative one (such as "-a/x") could be read by the tool as an option.
void open_file_path(std::string_view path);

// Starts "x-terminal-emulator" in the folder of `path`, under the same rules.
void open_file_path_in_terminal(std::string_view path);

// Opens `target`, a file, folder or address, with its default application through "xdg-open",
// and waits for the tool. The caller makes sure it cannot be read as an option.
void open_with_default_application(std::string_view target);

}  // namespace vorlix::utils
