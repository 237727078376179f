// The multi-threaded runtime that command tasks run on.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace vorlix::ui {

// A fixed set of worker threads taking tasks as they come. Command bodies block their worker
// (index-store calls, the open tool, a rebuild that waits up to 20 s for the walk to settle),
// so there are several workers per core: a few blocked calls must not hold up a keystroke's
// search.
class CommandRuntime {
  public:
    static size_t default_num_threads();

    explicit CommandRuntime(size_t num_threads = default_num_threads());
    // Lets the tasks already posted run, then joins the workers.
    ~CommandRuntime();
    CommandRuntime(const CommandRuntime&) = delete;
    CommandRuntime& operator=(const CommandRuntime&) = delete;

    size_t num_threads() const { return num_threads_; }

    // Runs `task` on a worker. A task must not let an exception escape: it would end the
    // worker's thread, and with it the process.
    void post(std::move_only_function<void()> task);

  private:
    struct Pool;
    size_t num_threads_;
    std::unique_ptr<Pool> pool_;
};

}  // namespace vorlix::ui
