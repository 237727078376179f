// A registry of live objects: tracking an object gives a shared handle on it, and the
// registry lists exactly the objects some handle still keeps alive.
#pragma once

#include <memory>
#include <vector>

#include "engine/common/sync.h"

namespace quarrix {

// Shared by the threads that track and list; the entries sit under one lock, held only to
// append or to collect.
template <class T>
class Inventory {
  public:
    std::shared_ptr<const T> track(T object) {
        auto handle = std::make_shared<const T>(std::move(object));
        auto items = items_.lock("the inventory's lock is poisoned");
        std::erase_if(*items, [](const std::weak_ptr<const T>& item) { return item.expired(); });
        items->push_back(handle);
        return handle;
    }

    // In the order tracked.
    std::vector<std::shared_ptr<const T>> list() const {
        std::vector<std::shared_ptr<const T>> live;
        auto items = items_.lock("the inventory's lock is poisoned");
        for (const std::weak_ptr<const T>& item : *items) {
            if (std::shared_ptr<const T> strong = item.lock()) {
                live.push_back(std::move(strong));
            }
        }
        return live;
    }

  private:
    mutable Mutex<std::vector<std::weak_ptr<const T>>> items_;
};

}  // namespace quarrix
