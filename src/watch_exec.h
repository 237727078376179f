// Starts the file-system watcher on a thread of its own, for the rest of the process.
#pragma once

#include <string>

#include "src/fs_watcher.h"

namespace vorlix::watch_exec {

// Watches "/" with the process-wide store and settings; returns at once.
void run();
// Watches `root` with `seams` instead; the thread ends when watching does not begin.
void run(std::string root, fs_watcher::WatchSeams seams);

}  // namespace vorlix::watch_exec
