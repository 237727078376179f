/*
 * Keeps the subscriptions in one vector, in the order they were made, with a lock taken by every
 * method. Readers get copies, so events can be delivered without holding the lock; a subscription
 * removed meanwhile may still be in such a copy.
 */
#include "src/ui/plugins/event_listeners.h"

#include <algorithm>

namespace vorlix::ui::plugins {

uint32_t EventListeners::listen(std::string_view view, std::string_view event, uint32_t handler) {
    std::lock_guard lock(mutex_);
    const uint32_t id = next_id_++;
    listeners_.push_back(Listener{id, std::string(view), std::string(event), handler});
    return id;
}

void EventListeners::unlisten(std::string_view event, uint32_t id) {
    std::lock_guard lock(mutex_);
    // Both must match: an id given with another event's name removes nothing.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventListeners::forget_view(std::string_view view) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.view == view; });
}

std::vector<Listener> EventListeners::listeners_of(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<Listener> found;
    std::copy_if(listeners_.begin(), listeners_.end(), std::back_inserter(found),
                 [&](const Listener& l) { return l.event == event; });
    return found;
}

nlohmann::ordered_json EventListeners::describe() const {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Listener& l : listeners_) {
        // The ordered JSON type keeps the keys in the order written here.
        list.push_back(
            {{"id", l.id}, {"view", l.view}, {"event", l.event}, {"handler", l.handler}});
    }
    return list;
}

}  // namespace vorlix::ui::plugins
