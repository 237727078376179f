// Named threads whose failures end only themselves: a panic or exception escaping a thread
// body is logged at Error and reported to whoever joins, never let out to std::terminate.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "engine/common/oneshot.h"

namespace quarrix {

// The logical name of the calling thread as given to spawn_thread or spawn_joinable, kept in
// full; "" for threads started otherwise.
const std::string& current_thread_name();

// Names the calling thread: the logical name in full, the OS name cut to what the platform
// keeps (15 bytes on Linux).
void set_current_thread_name(std::string_view name);

// Logs the exception being handled at Error under `target`, with the thread's name, and
// returns its text. Call only inside a catch block.
std::string report_thread_failure(std::string_view target);

// Runs `body` inside the thread boundary: a failure is logged and its text returned;
// nothing when the body returned.
template <class F>
std::optional<std::string> run_guarded(std::string_view target, F&& body) {
    try {
        body();
        return std::nullopt;
    } catch (...) {
        return report_thread_failure(target);
    }
}

// A process-long thread: detached, named; a failure is logged and ends only this thread.
void spawn_thread(std::string name, std::move_only_function<void()> body);

// How a joined thread ended: its value, or the text of the failure that stopped it.
template <class T>
struct ThreadOutcome {
    std::optional<T> value;
    std::string failure;
    bool ok() const { return value.has_value(); }
};

// The owner of a joinable named thread; joins in its destructor if nobody did.
template <class T>
class JoinHandle {
  public:
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&&) noexcept = default;
    ~JoinHandle() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    const std::string& name() const { return name_; }

    ThreadOutcome<T> join() {
        thread_.join();
        ThreadOutcome<T> outcome;
        std::optional<Result_> result = receiver_.recv();
        if (result && result->first) {
            outcome.value = std::move(result->first);
        } else {
            outcome.failure = result ? std::move(result->second) : "thread ended without result";
        }
        return outcome;
    }

  private:
    using Result_ = std::pair<std::optional<T>, std::string>;
    template <class F>
    friend auto spawn_joinable(std::string name, F body)
        -> JoinHandle<std::invoke_result_t<F>>;

    JoinHandle(std::string name, std::thread thread, OneshotReceiver<Result_> receiver)
        : name_(std::move(name)), thread_(std::move(thread)), receiver_(std::move(receiver)) {}

    std::string name_;
    std::thread thread_;
    OneshotReceiver<Result_> receiver_;
};

struct Unit {};

template <class F>
auto spawn_joinable(std::string name, F body) -> JoinHandle<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<T>, "return quarrix::Unit from a thread with no value");
    using Outcome = std::pair<std::optional<T>, std::string>;
    auto [sender, receiver] = oneshot<Outcome>();
    std::thread thread([name, body = std::move(body), sender = std::move(sender)]() mutable {
        set_current_thread_name(name);
        std::optional<T> value;
        std::optional<std::string> failure =
            run_guarded("quarrix::common::thread", [&] { value.emplace(body()); });
        sender.send(Outcome{std::move(value), failure.value_or("")});
    });
    return JoinHandle<T>(std::move(name), std::move(thread), std::move(receiver));
}

}  // namespace quarrix
