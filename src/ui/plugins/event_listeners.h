// The pages' event subscriptions: which handler of which web view hears which event.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlix::ui::plugins {

struct Listener {
    uint32_t id = 0;
    std::string view;  // the web view's label
    std::string event;
    uint32_t handler = 0;  // the page's callback id
};

// Shared by the command tasks that listen and unlisten and the threads that emit; everything
// sits under `mutex_`.
class EventListeners {
  public:
    // A new subscription; ids start at 1 and are never reused in a process.
    uint32_t listen(std::string_view view, std::string_view event, uint32_t handler);
    // Removes the subscription `id` of `event`; an unknown one is ignored, as the page may
    // unlisten twice.
    void unlisten(std::string_view event, uint32_t id);
    // Drops every subscription of a view, whose page has gone (a reload, another page).
    void forget_view(std::string_view view);
    // The subscriptions to `event`, in the order they were made.
    std::vector<Listener> listeners_of(std::string_view event) const;
    // Every subscription, for the test host's state.
    nlohmann::ordered_json describe() const;

  private:
    mutable std::mutex mutex_;
    uint32_t next_id_ = 1;
    std::vector<Listener> listeners_;
};

}  // namespace vorlix::ui::plugins
