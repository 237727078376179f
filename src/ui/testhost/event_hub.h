// Fans the application's events out to every open event stream of the test host.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorlix::ui::testhost {

struct Event {
    std::string name;
    std::string payload_json;
};

// Shared by the command tasks that emit and the server threads that stream; all of it sits
// under `mutex_`.
class EventHub {
  public:
    class Subscription {
      public:
        // Waits up to `timeout_ms` for events; empty when none came or the hub closed.
        std::vector<Event> next(int timeout_ms);
        bool closed() const;

      private:
        friend class EventHub;
        explicit Subscription(EventHub* hub) : hub_(hub) {}
        EventHub* hub_;
        std::deque<Event> pending_;
    };

    std::shared_ptr<Subscription> subscribe();
    void unsubscribe(const std::shared_ptr<Subscription>& subscription);
    void publish(Event event);
    // Ends every stream; later publications go nowhere.
    void close();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    std::vector<std::shared_ptr<Subscription>> subscriptions_;
};

}  // namespace vorlix::ui::testhost
