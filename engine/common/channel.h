// Multi-producer, multi-consumer channels, bounded or unbounded, with disconnection: when the
// last sender is gone, receivers drain what is queued and then see the end; a send with no
// receiver left fails and hands the value back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarrix {

namespace channel_detail {

// Shared by every sender and receiver of one channel; all fields under `mutex`.
template <class T>
struct State {
    explicit State(std::optional<size_t> bound) : capacity(bound) {}

    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;
    std::optional<size_t> capacity;  // Absent: unbounded. A bound of 0 is treated as 1.
    size_t senders = 0;
    size_t receivers = 0;
    // Senders asleep in send because the queue was full.
    size_t blocked_senders = 0;

    size_t bound() const { return std::max<size_t>(*capacity, 1); }
    bool full() const { return capacity && queue.size() >= bound(); }
    // Blocked senders are woken together once the queue has drained to this length, not at
    // every receive: waking one per received value would make each value cost a context
    // switch on both sides whenever producers outrun consumers.
    bool drained_enough() const {
        return queue.size() <= bound() - std::max<size_t>(bound() / 2, 1);
    }
};

}  // namespace channel_detail

template <class T>
class Receiver;

template <class T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { detach(); }

    // Blocks while a bounded channel is full. Fails, giving the value back, when no receiver
    // is left.
    std::optional<T> send(T value) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        while (state_->receivers > 0 && state_->full()) {
            ++state_->blocked_senders;
            state_->not_full.wait(lock);
            --state_->blocked_senders;
        }
        if (state_->receivers == 0) {
            return std::optional<T>(std::move(value));
        }
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->not_empty.notify_one();
        return std::nullopt;
    }
    bool send_ok(T value) { return !send(std::move(value)).has_value(); }

    // The number of queued values.
    size_t len() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->queue.size();
    }
    bool has_receivers() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->receivers > 0;
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<size_t>);
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
        attach();
    }
    void attach() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) {
            return;
        }
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) {
            state_->not_empty.notify_all();
        }
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
  public:
    Receiver(const Receiver& other) : state_(other.state_) { attach(); }
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver other) {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Receiver() { detach(); }

    // Blocks until a value comes; nothing once every sender is gone and the queue is drained.
    std::optional<T> recv() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->not_empty.wait(lock,
                               [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }
    // Never blocks: nothing when the queue is empty right now.
    std::optional<T> try_recv() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return pop(lock);
    }
    bool is_disconnected() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->senders == 0 && state_->queue.empty();
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<size_t>);
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
        attach();
    }
    std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) {
            return std::nullopt;
        }
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        const bool wake_senders = state_->blocked_senders > 0 && state_->drained_enough();
        lock.unlock();
        if (wake_senders) {
            state_->not_full.notify_all();
        }
        return value;
    }
    void attach() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->receivers;
    }
    void detach() {
        if (!state_) {
            return;
        }
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            last = --state_->receivers == 0;
        }
        if (last) {
            state_->not_full.notify_all();
        }
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::optional<size_t> bound) {
    auto state = std::make_shared<channel_detail::State<T>>(bound);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    return make_channel<T>(std::nullopt);
}

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(size_t capacity) {
    return make_channel<T>(capacity);
}

}  // namespace quarrix
