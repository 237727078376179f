// Process-wide singletons built on first use and never destroyed: detached threads may use
// them until the process exits.
#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "engine/common/panic.h"

namespace quarrix {

// `inline constinit Lazy<Store> STORE{&Store::open_default};` The init function runs once; if
// it stops with a panic, this use and every later use stop with the same message.
template <class T>
class Lazy {
  public:
    using Init = T (*)();

    constexpr explicit Lazy(Init init) : init_(init) {}
    Lazy(const Lazy&) = delete;
    Lazy& operator=(const Lazy&) = delete;
    // Never destroys the value.
    ~Lazy() {}

    T& get() {
        if (state_.load(std::memory_order_acquire) != State::Ready) [[unlikely]] {
            initialise();
        }
        return value_;
    }
    T& operator*() { return get(); }
    T* operator->() { return &get(); }

    bool is_initialised() const { return state_.load(std::memory_order_acquire) == State::Ready; }

  private:
    enum class State { Empty, Ready, Failed };

    void initialise() {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (state_.load(std::memory_order_relaxed)) {
            case State::Ready:
                return;
            case State::Failed:
                panic(*failure_);
            case State::Empty:
                break;
        }
        try {
            new (&value_) T(init_());
        } catch (...) {
            failure_ = describe_current_exception();
            state_.store(State::Failed, std::memory_order_release);
            throw;
        }
        state_.store(State::Ready, std::memory_order_release);
    }

    Init init_;
    std::mutex mutex_;
    std::atomic<State> state_{State::Empty};
    // Optional rather than a plain string: g++ 12 cannot constant-initialise a string's
    // inline buffer inside the object being initialised.
    std::optional<std::string> failure_;
    // The empty member makes the union constant-initialised until the value is built.
    union {
        char empty_ = 0;
        T value_;
    };
};

}  // namespace quarrix
