#include "src/ui/rebuild_lock.h"

#include <utility>

namespace vorlix::ui {

void RebuildLock::set_rebuild(RebuildFn rebuild) {
    std::lock_guard lock(hook_mutex_);
    rebuild_ = std::move(rebuild);
}

bool RebuildLock::run(AppHandle& app) {
    std::lock_guard running(run_mutex_);
    RebuildFn rebuild;
    {
        std::lock_guard lock(hook_mutex_);
        rebuild = rebuild_;
    }
    if (!rebuild) {
        return false;
    }
    // A rebuild that stops on a broken invariant unwinds through here and releases the lock,
    // so a later one is not locked out.
    rebuild(app);
    return true;
}

RebuildLock& rebuild_lock() {
    static RebuildLock lock;
    return lock;
}

}  // namespace vorlix::ui
