// Keeps the index current between walks: every file-system event under the watched folder
// becomes a fresh add of its path, or a delete of its records when the path is gone.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/platform/fs_watch/fs_watch.h"

namespace vorlix::idx_store {
class IdxStore;
}

namespace vorlix::fs_watcher {

// What became of one event.
enum class Handled {
    Added,
    Deleted,
    // Under the data folder, or excluded by the user's patterns.
    Ignored,
};

// What the watcher uses of its neighbours; empty members stand for the process-wide ones.
struct WatchSeams {
    // IDX_STORE when null.
    idx_store::IdxStore* store = nullptr;
    // utils::data_dir() when empty.
    std::string data_dir;
    platform::fs_watch::WatchOptions options;
    // Called on the watcher thread once watching has begun, and after each event with a path.
    std::function<void()> on_watching;
    std::function<void(const std::string& path, Handled)> on_handled;
};

class FsWatcher {
  public:
    explicit FsWatcher(std::string path) : path_(std::move(path)) {}

    // Watches on the calling thread for the rest of the process; returns only when watching
    // does not begin.
    void start();
    // The same, returning also once `stop` is requested.
    void start(const WatchSeams& seams, std::stop_token stop);

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// One event's decision: add when the path exists (links followed), delete otherwise.
Handled handle_path(idx_store::IdxStore& store, const std::string& path);

}  // namespace vorlix::fs_watcher
