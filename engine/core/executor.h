// Runs one function over a sequence of items: on the calling thread, or on a pool of named
// threads with the results put back in item order.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/channel.h"
#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/common/thread_pool.h"
#include "engine/core/error.h"

namespace quarrix {

// Copies share the pool.
class Executor {
  public:
    static Executor single_thread() { return Executor(nullptr); }
    // Threads are named `prefix` followed by their index.
    static Result<Executor> multi_thread(size_t num_threads, std::string prefix) {
        if (num_threads == 0) {
            return Err{QuarrixError::system_error("a thread pool needs at least one thread")};
        }
        return Executor(std::make_shared<ThreadPool>(std::move(prefix), num_threads));
    }

    bool is_single_thread() const { return pool_ == nullptr; }

    // f(item) → Result<R> for each item; the results in item order, or the first failure.
    // On the pool, f is called from several threads at once.
    template <class R, class Item, class F>
    Result<std::vector<R>> map(F f, std::vector<Item> items) const {
        std::vector<R> results;
        results.reserve(items.size());
        if (!pool_) {
            for (Item& item : items) {
                results.push_back(QX_TRY(f(item)));
            }
            return results;
        }
        using Reply = std::pair<size_t, Result<R>>;
        auto [sender, receiver] = unbounded_channel<Reply>();
        const size_t count = items.size();
        auto shared_f = std::make_shared<F>(std::move(f));
        for (size_t i = 0; i < count; ++i) {
            pool_->spawn([i, item = std::move(items[i]), shared_f, sender]() mutable {
                Result<R> result = (*shared_f)(item);
                // The caller stops waiting at the last reply: what the task holds goes first.
                shared_f.reset();
                { [[maybe_unused]] Item done = std::move(item); }
                if (sender.send(Reply{i, std::move(result)})) {
                    log(Level::Error, "quarrix::core::executor",
                        "Failed to send search task. It probably means all search threads have "
                        "panicked. SendError { .. }");
                }
            });
        }
        { auto done = std::move(sender); }
        // Every task is waited for, even after a failure: the function may borrow what the
        // caller destroys once this returns.
        std::vector<Reply> replies;
        std::optional<QuarrixError> first_failure;
        while (std::optional<Reply> reply = receiver.recv()) {
            if (!reply->second) {
                if (!first_failure) {
                    first_failure.emplace(std::move(reply->second).error());
                }
                continue;
            }
            replies.push_back(std::move(*reply));
        }
        if (first_failure) {
            return Err{std::move(*first_failure)};
        }
        QX_CHECK(replies.size() == count, "executor: a search task ended without a result");
        std::stable_sort(replies.begin(), replies.end(),
                         [](const Reply& a, const Reply& b) { return a.first < b.first; });
        for (Reply& reply : replies) {
            results.push_back(std::move(*reply.second));
        }
        return results;
    }

  private:
    explicit Executor(std::shared_ptr<ThreadPool> pool) : pool_(std::move(pool)) {}
    std::shared_ptr<ThreadPool> pool_;
};

}  // namespace quarrix
