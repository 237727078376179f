// The system's file-system events under one folder, delivered as raw events into a channel:
// what changed where, with no judgement of what the change means for the index.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/channel.h"
#include "engine/common/result.h"

namespace vorlix::platform::fs_watch {

// What happened to the item; several may come together in one event.
enum EventFlag : uint32_t {
    CREATED = 1u << 0,
    REMOVED = 1u << 1,
    RENAMED = 1u << 2,
    MODIFIED = 1u << 3,
    METADATA = 1u << 4,
    // Events were lost: whatever lies under the path (or everywhere, without one) must be
    // looked at again.
    MUST_RESCAN = 1u << 5,
};

struct RawEvent {
    // Bytes as the system gives them, not necessarily UTF-8; absent when the event concerns
    // no single item.
    std::optional<std::string> path;
    // The flags, or the text of an error the system reported in place of an event.
    quarrix::Result<uint32_t, std::string> flags = 0u;
    // Ties the two halves of a rename together where the system says so; 0 otherwise.
    uint32_t cookie = 0;
};

// "Event { path: Some(\"/a/b\"), flags: [created, modified], cookie: 0 }" and the like, for
// log lines.
std::string describe(const RawEvent& event);

struct WatchOptions {
    // Folders never watched, nor anything beneath them: pseudo file systems whose entries are
    // not files, and which change all the time.
    std::vector<std::string> skipped_folders{"/proc", "/sys", "/dev", "/run"};
};

// Watches one folder tree for as long as it lives; it sends from a thread of its own, and
// destroying it ends that thread and drops its sender.
class RawWatcher {
  public:
    RawWatcher() = default;
    virtual ~RawWatcher() = default;
    RawWatcher(const RawWatcher&) = delete;
    RawWatcher& operator=(const RawWatcher&) = delete;

    // Begins watching `root` and everything beneath it, folders made later included; returns
    // once the folders there now are watched. A folder beneath that cannot be watched leaves
    // a hole in the coverage (logged once); only a root that cannot be watched is an error,
    // given as its description. Call once, from the thread that made the watcher.
    virtual quarrix::Result<void, std::string> watch_recursive(const std::string& root) = 0;
};

// The platform's watcher, sending every event into `events`.
quarrix::Result<std::unique_ptr<RawWatcher>, std::string> make_watcher(
    quarrix::Sender<RawEvent> events, WatchOptions options = {});

}  // namespace vorlix::platform::fs_watch
