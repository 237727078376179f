// One-shot result channels: one value from one sender to one receiver. A sender dropped
// without sending (its task failed) is seen by the receiver as an absent value.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarrix {

namespace oneshot_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};

}  // namespace oneshot_detail

template <class T>
class OneshotReceiver;

template <class T>
class OneshotSender {
  public:
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&&) noexcept = default;
    ~OneshotSender() { close(); }

    // False when the receiver is already gone; the value is dropped then.
    bool send(T value) {
        auto state = std::move(state_);
        bool delivered = false;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (!state->receiver_gone) {
                state->value.emplace(std::move(value));
                delivered = true;
            }
            state->sender_gone = true;
        }
        state->ready.notify_all();
        return delivered;
    }

  private:
    template <class U>
    friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
    explicit OneshotSender(std::shared_ptr<oneshot_detail::State<T>> s) : state_(std::move(s)) {}
    void close() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->sender_gone = true;
        }
        state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<oneshot_detail::State<T>> state_;
};

template <class T>
class OneshotReceiver {
  public:
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&&) noexcept = default;
    ~OneshotReceiver() {
        if (state_) {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->receiver_gone = true;
        }
    }

    // Waits for the value; nothing when the sender went away without sending.
    std::optional<T> recv() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->ready.wait(lock, [&] { return state_->value.has_value() || state_->sender_gone; });
        return std::move(state_->value);
    }

  private:
    template <class U>
    friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
    explicit OneshotReceiver(std::shared_ptr<oneshot_detail::State<T>> s)
        : state_(std::move(s)) {}

    std::shared_ptr<oneshot_detail::State<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
    auto state = std::make_shared<oneshot_detail::State<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace quarrix
