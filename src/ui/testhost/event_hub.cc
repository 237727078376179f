/*
 * Hands each published event to every current subscription, which keeps its own queue until next
 * empties it. One hub mutex guards the list, the queues and the closed flag, and one condition
 * variable wakes the waiting readers, so the hub must outlive its subscriptions' calls.
 */
#include "src/ui/testhost/event_hub.h"

#include <algorithm>
#include <chrono>

namespace vorlix::ui::testhost {

std::vector<Event> EventHub::Subscription::next(int timeout_ms) {
    std::unique_lock lock(hub_->mutex_);
    // A timeout gives an empty list; after close, next returns at once with what is still pending.
    hub_->changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return hub_->closed_ || !pending_.empty(); });
    std::vector<Event> events(std::make_move_iterator(pending_.begin()),
                              std::make_move_iterator(pending_.end()));
    pending_.clear();
    return events;
}

bool EventHub::Subscription::closed() const {
    std::lock_guard lock(hub_->mutex_);
    return hub_->closed_;
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
    std::lock_guard lock(mutex_);
    auto subscription = std::shared_ptr<Subscription>(new Subscription(this));
    subscriptions_.push_back(subscription);
    return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
    std::lock_guard lock(mutex_);
    std::erase(subscriptions_, subscription);
}

void EventHub::publish(Event event) {
    std::lock_guard lock(mutex_);
    for (const auto& subscription : subscriptions_) {
        // Copied, not moved, as each queue needs its own event.
        subscription->pending_.push_back(event);
    }
    changed_.notify_all();
}

void EventHub::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

}  // namespace vorlix::ui::testhost
