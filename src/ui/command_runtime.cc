/*
 * Runs posted tasks on an asio thread pool, kept behind a private struct so that the header needs
 * no asio.
 */
#include "src/ui/command_runtime.h"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace vorlix::ui {

struct CommandRuntime::Pool {
    explicit Pool(size_t num_threads) : pool(num_threads) {}
    asio::thread_pool pool;
};

size_t CommandRuntime::default_num_threads() {
    // `hardware_concurrency` may return 0, hence the floor of one core. Examples: 2 cores give 8,
    // raised to 16; 8 give 32; 32 give 128, cut to 64.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(4 * cores, 16, 64);
}

CommandRuntime::CommandRuntime(size_t num_threads)
    : num_threads_(std::max<size_t>(num_threads, 1)), pool_(std::make_unique<Pool>(num_threads_)) {}

CommandRuntime::~CommandRuntime() {
    pool_->pool.join();
}

void CommandRuntime::post(std::move_only_function<void()> task) {
    asio::post(pool_->pool, std::move(task));
}

}  // namespace vorlix::ui
