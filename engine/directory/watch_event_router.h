// Subscriptions to changes of meta.json: a subscriber holds its WatchSubscription, and the
// callback is called on every broadcast for as long as some copy of it is held.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/common/oneshot.h"
#include "engine/common/sync.h"
#include "engine/common/thread.h"

namespace quarrix {

// Called from a broadcast's own thread, never while a lock of the list is held.
using WatchCallback = std::function<void()>;

// Keeps a callback subscribed; copies share the subscription. An empty subscription (the
// default) keeps nothing.
class WatchSubscription {
  public:
    WatchSubscription() = default;
    explicit WatchSubscription(std::shared_ptr<const WatchCallback> callback)
        : callback_(std::move(callback)) {}

  private:
    std::shared_ptr<const WatchCallback> callback_;
};

// Shared by the watcher's polling thread, the callback threads and the subscribers. The list
// of weak entries sits under the lock, which is held only to append and to collect the live
// callbacks, never while they run.
class WatchCallbackList {
  public:
    WatchSubscription subscribe(WatchCallback callback);

    // Calls every live callback, in the order kept, one after another on a new thread named
    // "watch-callbacks"; dead entries are dropped on the way. The receiver gets a value, or
    // sees its sender gone, once they have all returned, one of them failed, or the thread
    // could not be started; it is ready at once when no callback is live.
    OneshotReceiver<Unit> broadcast();

  private:
    RwLock<std::vector<std::weak_ptr<const WatchCallback>>> callbacks_;
};

}  // namespace quarrix
