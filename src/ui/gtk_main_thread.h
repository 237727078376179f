// Handing work to GTK's main thread, the only one that may touch windows and web views.
#pragma once

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

#include <glib.h>

namespace vorlix::ui {

// Runs `f` on the main thread and returns its result: at once when already there, else by
// waiting for the main loop to run it.
template <class F>
auto on_main(F f) -> decltype(f()) {
    if (g_main_context_is_owner(g_main_context_default())) {
        return f();
    }
    using R = decltype(f());
    struct Job {
        F f;
        std::promise<R> done;
    } job{std::move(f), {}};
    auto result = job.done.get_future();
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            if constexpr (std::is_void_v<R>) {
                j->f();
                j->done.set_value();
            } else {
                j->done.set_value(j->f());
            }
            return G_SOURCE_REMOVE;
        },
        &job);
    return result.get();
}

// Hands `f` to the main loop without waiting.
inline void post_to_main(std::move_only_function<void()> f) {
    auto* task = new std::move_only_function<void()>(std::move(f));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::move_only_function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
}

}  // namespace vorlix::ui
