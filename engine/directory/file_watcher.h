// Tells subscribers that meta.json changed. The first subscription starts one polling thread
// that compares a CRC-32 of the file's lines with the last one seen and, on a change, calls
// every live callback on a callback thread and waits for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/common/io_error.h"
#include "engine/common/result.h"
#include "engine/directory/watch_event_router.h"

namespace quarrix {

enum class WatcherEvent {
    // One poll of the file is over (with its broadcast, if it made one).
    Polled,
    // The polling thread is about to end.
    Stopped,
};

struct FileWatcherOptions {
    // Time between the end of one poll and the start of the next.
    std::chrono::milliseconds poll_interval{500};
    // Called on the polling thread; lets a caller follow the watcher without waiting on time.
    std::function<void(WatcherEvent)> on_event;
};

// Owned by the memory-mapped directory. The polling thread shares the path, the callback
// list and the state with it, never the watcher itself, and ends within one poll of the
// watcher's end (at once when it is between polls).
class FileWatcher {
  public:
    explicit FileWatcher(std::filesystem::path path, FileWatcherOptions options = {});
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;
    ~FileWatcher();

    // Subscribes the callback; the first call starts the polling thread, whose first poll
    // that reads the file broadcasts once. Stops the calling thread when the polling thread
    // cannot be started.
    WatchSubscription watch(WatchCallback callback);

    // The CRC-32 of the file's lines without their terminators ("\n" or "\r\n"), so that
    // line endings and a final newline do not count as changes. A line that is not UTF-8 is
    // an error.
    static Result<uint32_t, IoError> compute_checksum(const std::filesystem::path& path);

  private:
    struct Shared;
    static void poll_until_stopped(Shared& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace quarrix
