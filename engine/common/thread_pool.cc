/*
 * Runs tasks on a fixed set of threads that share one channel. spawn sends a task, and each worker
 * loops on its own copy of the receiver until recv yields nothing. run_guarded catches a task's
 * failure, so the worker goes on to the next one.
 */
#include "engine/common/thread_pool.h"

#include "engine/common/thread.h"

namespace quarrix {

ThreadPool::ThreadPool(std::string name_prefix,
                       size_t num_threads,
                       std::function<void()> on_start) {
    auto [sender, receiver] = unbounded_channel<std::move_only_function<void()>>();
    tasks_.emplace(std::move(sender));
    for (size_t i = 0; i < num_threads; ++i) {
        workers_.emplace_back(
            [name = name_prefix + std::to_string(i), receiver, on_start]() mutable {
                set_current_thread_name(name);
                if (on_start) {
                    on_start();
                }
                while (std::optional<std::move_only_function<void()>> task = receiver.recv()) {
                    run_guarded("quarrix::common::thread_pool", *task);
                }
            });
    }
}

ThreadPool::~ThreadPool() {
    // Must precede the joins: workers leave their loop only once the sender is gone.
    tasks_.reset();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void ThreadPool::spawn(std::move_only_function<void()> task) {
    tasks_->send(std::move(task));
}

}  // namespace quarrix
