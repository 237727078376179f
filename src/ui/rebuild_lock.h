// Keeps full rebuilds of the index apart: the tray's "Reindex" and the `reindex` command
// both go through here, so a second rebuild starts only once the first has returned.
#pragma once

#include <functional>
#include <mutex>

namespace vorlix::ui {

class AppHandle;

// The rebuild itself: stops the running passes, clears the index and starts the new walk;
// returns once the walk has been started.
using RebuildFn = std::function<void(AppHandle& app)>;

// Shared by the main thread (the tray) and command tasks. `run_mutex_` is held for a whole
// rebuild; `hook_mutex_` only while the hook is read or replaced, never across a rebuild, so
// setting the hook never waits for one. Order: run_mutex_, then hook_mutex_.
class RebuildLock {
  public:
    // Replaces the rebuild; an empty function leaves rebuilds doing nothing.
    void set_rebuild(RebuildFn rebuild);

    // Runs the rebuild on the calling thread once no other rebuild runs. Returns false, doing
    // nothing, when no rebuild is set.
    bool run(AppHandle& app);

  private:
    std::mutex run_mutex_;
    std::mutex hook_mutex_;
    RebuildFn rebuild_;
};

// The process's one lock.
RebuildLock& rebuild_lock();

}  // namespace vorlix::ui
