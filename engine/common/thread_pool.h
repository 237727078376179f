// A fixed set of named worker threads taking tasks in FIFO order. A task that fails is
// logged and ends alone; its one-shot result then reports the sender gone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/common/channel.h"
#include "engine/common/oneshot.h"

namespace quarrix {

class ThreadPool {
  public:
    // Workers are named `name_prefix` followed by their index ("merge_thread0"...). Each
    // runs `on_start` before its first task: a name says nothing of who owns a thread, so an
    // owner that must recognise its workers marks them there.
    ThreadPool(std::string name_prefix,
               size_t num_threads,
               std::function<void()> on_start = nullptr);
    // Stops taking tasks, lets the queued ones run, joins the workers.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    size_t num_threads() const { return workers_.size(); }

    void spawn(std::move_only_function<void()> task);

    // The task's value through a one-shot channel; nothing there if the task failed.
    template <class F>
    OneshotReceiver<std::invoke_result_t<F>> spawn_with_result(F task) {
        using T = std::invoke_result_t<F>;
        auto [sender, receiver] = oneshot<T>();
        spawn([task = std::move(task), sender = std::move(sender)]() mutable {
            sender.send(task());
        });
        return std::move(receiver);
    }

  private:
    std::optional<Sender<std::move_only_function<void()>>> tasks_;
    std::vector<std::thread> workers_;
};

}  // namespace quarrix
