// The pages' way into the program's log, and the name of the day's log file.
#pragma once

#include <string>

namespace vorlix::ui::log_commands {

// Writes `message` at `level` ("error", "warn", "info", "debug" in any case; anything else is
// info) under the target `frontend`. Line breaks are written as \r and \n: a page message
// (a file name, say) must not start a log line of its own.
void log_from_frontend(std::string level, std::string message);

// The current local day's log file.
std::string get_current_log_file();

}  // namespace vorlix::ui::log_commands
