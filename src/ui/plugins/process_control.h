// Ending and restarting the program from the pages.
#pragma once

#include <string>

#include "engine/common/result.h"

namespace vorlix::ui::plugins {

// Writes out what is buffered (logs, standard streams) and ends the process with `code` at
// once: the windows, the runtime and the detached pipeline threads are left to the system
// rather than torn down under running threads.
[[noreturn]] void exit_now(int code);

// Replaces this process image with a fresh start of the same program and arguments (a
// restart keeps the process id, so nothing waits on a vanished parent). Every descriptor but
// the standard streams is closed across the restart, so that locks, sockets and the log file
// are the new start's to take. Returns only on failure, with the reason.
quarrix::Result<void, std::string> restart_self();

}  // namespace vorlix::ui::plugins
