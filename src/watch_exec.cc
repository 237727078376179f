/*
 * Runs a file-system watcher on a spawned thread that owns its arguments.
 */
#include "src/watch_exec.h"

#include "engine/common/thread.h"

namespace vorlix::watch_exec {

void run() {
    run("/", fs_watcher::WatchSeams{});
}

void run(std::string root, fs_watcher::WatchSeams seams) {
    quarrix::spawn_thread("fs-watcher", [root = std::move(root), seams = std::move(seams)] {
        // A default stop_token has no stop state, so it never signals a stop.
        fs_watcher::FsWatcher(root).start(seams, std::stop_token{});
    });
}

}  // namespace vorlix::watch_exec
