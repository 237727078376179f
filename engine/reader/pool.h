// The pool that lends out the searchers of the freshest generation. Every generation's items
// go through one first-in first-out queue; an item older than the freshest generation is
// destroyed when it is next received, so a loan may outlive its generation's publication but
// is never handed out again after it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/common/channel.h"
#include "engine/common/panic.h"

namespace quarrix {

namespace pool_detail {

template <class T>
struct GenerationItem {
    T item;
    // The pool's own numbering: the first publication is 1.
    size_t generation;
};

// Holds both ends, so that sending never fails and receiving waits while it is empty, for as
// long as the pool or a loan holds the queue.
template <class T>
struct Queue {
    Queue() {
        auto [tx, rx] = unbounded_channel<GenerationItem<T>>();
        sender.emplace(std::move(tx));
        receiver.emplace(std::move(rx));
    }

    void push(GenerationItem<T> item) {
        QX_CHECK(sender->send_ok(std::move(item)), "the pool's queue lost its receiver");
    }
    GenerationItem<T> pop() {
        std::optional<GenerationItem<T>> item = receiver->recv();
        QX_CHECK(item.has_value(), "the pool's queue lost its sender");
        return std::move(*item);
    }

    std::optional<Sender<GenerationItem<T>>> sender;
    std::optional<Receiver<GenerationItem<T>>> receiver;
};

}  // namespace pool_detail

// One item on loan; destroying the loan gives the item back to the queue, whatever its
// generation.
template <class T>
class LeasedItem {
  public:
    LeasedItem(pool_detail::GenerationItem<T> item, std::shared_ptr<pool_detail::Queue<T>> queue)
        : item_(std::move(item)), queue_(std::move(queue)) {}
    // A moved-from optional stays engaged: reset it, or the husk would be given back too.
    LeasedItem(LeasedItem&& other) noexcept
        : item_(std::move(other.item_)), queue_(std::move(other.queue_)) {
        other.item_.reset();
    }
    LeasedItem& operator=(LeasedItem&& other) noexcept {
        if (this != &other) {
            give_back();
            item_ = std::move(other.item_);
            other.item_.reset();
            queue_ = std::move(other.queue_);
        }
        return *this;
    }
    LeasedItem(const LeasedItem&) = delete;
    LeasedItem& operator=(const LeasedItem&) = delete;
    ~LeasedItem() { give_back(); }

    const T& operator*() const { return item_->item; }
    const T* operator->() const { return &item_->item; }
    const T& get() const { return item_->item; }
    // The pool's generation number the item was published under.
    size_t generation() const { return item_->generation; }

  private:
    void give_back() {
        if (item_ && queue_) {
            std::optional<pool_detail::GenerationItem<T>> item = std::move(item_);
            item_.reset();
            queue_->push(std::move(*item));
        }
    }

    std::optional<pool_detail::GenerationItem<T>> item_;
    std::shared_ptr<pool_detail::Queue<T>> queue_;
};

// Shared by every thread that takes or returns an item and every reload; the queue is a
// thread-safe channel and the generation numbers are atomics, so no lock is taken.
template <class T>
class Pool {
  public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Makes `items` the freshest generation and destroys every older item still queued; the
    // older items on loan are destroyed when they are next received. `items` must not be
    // empty.
    void publish(std::vector<T> items) {
        QX_CHECK(!items.empty(), "assertion failed: !items.is_empty()");
        const size_t count = items.size();
        const size_t generation = next_generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
        for (T& item : items) {
            queue_->push({std::move(item), generation});
        }
        advertise(generation);
        // The new items stand behind every older one still queued, so the first of these
        // receives drops all of those.
        for (size_t i = 0; i < count + 1; ++i) {
            LeasedItem<T> purge = acquire();
        }
    }

    // An item of a generation at least as fresh as the freshest one published when the call
    // began; waits while none is queued.
    LeasedItem<T> acquire() {
        const size_t freshest = freshest_generation_.load(std::memory_order_acquire);
        while (true) {
            pool_detail::GenerationItem<T> item = queue_->pop();
            if (item.generation >= freshest) {
                return LeasedItem<T>(std::move(item), queue_);
            }
        }
    }

    size_t freshest_generation() const {
        return freshest_generation_.load(std::memory_order_acquire);
    }

  private:
    // Two publications may race: the larger number wins.
    void advertise(size_t generation) {
        size_t seen = freshest_generation_.load(std::memory_order_acquire);
        while (seen < generation && !freshest_generation_.compare_exchange_weak(
                                        seen, generation, std::memory_order_acq_rel)) {
        }
    }

    std::shared_ptr<pool_detail::Queue<T>> queue_ = std::make_shared<pool_detail::Queue<T>>();
    std::atomic<size_t> freshest_generation_{0};
    std::atomic<size_t> next_generation_{0};
};

}  // namespace quarrix
