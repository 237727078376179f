// The window tests' wait: the main loop served until a condition holds, within a bound.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <glib.h>

namespace vorlix::ui {

// Runs the main loop until `done` holds; false when `limit` passed first.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::yield();
    }
    return true;
}

}  // namespace vorlix::ui
