// The one flag through which a full reindex asks every running indexing pass to stop.
#pragma once

#include <atomic>
#include <memory>

#include "engine/common/lazy.h"

namespace vorlix::walk_exec {

// Shared so that a thread may keep its own handle; false at first, never destroyed. Every
// load and store is sequentially consistent (the default of std::atomic).
using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline constinit quarrix::Lazy<StopFlag> SHOULD_STOP_INDEXING{
    +[] { return std::make_shared<std::atomic<bool>>(false); }};

// Logs the request and sets the flag; the reindex clears it itself before it walks anew.
void request_stop_indexing();

}  // namespace vorlix::walk_exec
