/*
 * Keeps watch callbacks weakly and runs the live ones on a separate thread for each broadcast. The
 * subscription holds the strong reference, so a callback drops out once its subscription is gone.
 * Callbacks run after the list lock is released, so one may subscribe or broadcast itself without
 * deadlock.
 */
#include "engine/directory/watch_event_router.h"

#include <system_error>

#include "engine/common/log.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::directory::watch_event_router";
constexpr std::string_view POISONED = "Watch callback list lock poisoned";

}  // namespace

WatchSubscription WatchCallbackList::subscribe(WatchCallback callback) {
    auto shared = std::make_shared<const WatchCallback>(std::move(callback));
    callbacks_.write(POISONED)->push_back(shared);
    return WatchSubscription(std::move(shared));
}

OneshotReceiver<Unit> WatchCallbackList::broadcast() {
    std::vector<std::shared_ptr<const WatchCallback>> live;
    {
        auto entries = callbacks_.write(POISONED);
        size_t i = 0;
        // An expired entry is overwritten by the last one and i stays put, so the moved entry is
        // checked too. With [expired, B, C] the list becomes [C, B]: subscription order is not
        // kept.
        while (i < entries->size()) {
            if (auto callback = (*entries)[i].lock()) {
                live.push_back(std::move(callback));
                ++i;
            } else {
                (*entries)[i] = std::move(entries->back());
                entries->pop_back();
            }
        }
    }
    auto [done, receiver] = oneshot<Unit>();
    // With nobody to call, the receiver is completed at once and no thread is started.
    if (live.empty()) {
        done.send(Unit{});
        return std::move(receiver);
    }
    try {
        spawn_thread("watch-callbacks", [live = std::move(live), done = std::move(done)]() mutable {
            for (const auto& callback : live) {
                (*callback)();
            }
            done.send(Unit{});
        });
    } catch (const std::system_error& error) {
        // The sender went down with the thread's body: the change counts as handled.
        QX_LOG(Level::Error, LOG_TARGET,
               "Failed to spawn thread to call watch callbacks. Cause: {}", error.what());
    }
    return std::move(receiver);
}

}  // namespace quarrix
