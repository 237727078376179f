/*
 * Polls one file on a background thread and broadcasts to the callback list when its checksum
 * changes. The watcher and the thread meet only in Shared, which the thread keeps alive through
 * its own shared_ptr, so the watcher can be destroyed in the middle of a poll. The state moves
 * forward from NOT_STARTED through WATCHING to STOPPED, and that order is what limits a watcher to
 * one thread. LineChecksum takes the file in chunks, so only the current line is held in memory.
 */
#include "engine/directory/file_watcher.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <zlib.h>

#include "engine/common/binary_serializable.h"
#include "engine/common/debug_fmt.h"
#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/common/thread.h"
#include "engine/directory/posix_fs.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::directory::file_watcher";

enum State : int { NOT_STARTED = 0, WATCHING = 1, STOPPED = 2 };

// Feeds a file's lines, without terminators, to a CRC-32.
class LineChecksum {
  public:
    // A line may span chunks, so its unfinished part waits in line_: after "ab" and "c\nd" the CRC
    // has taken "abc", and "d" waits for more input or finish().
    Result<void, IoError> feed(Bytes chunk) {
        for (const uint8_t byte : chunk) {
            if (byte == '\n') {
                QX_TRY(end_line(true));
            } else {
                line_.push_back(byte);
            }
        }
        return {};
    }
    // Only a last line without "\n" is still pending here, which is why "a\n" and "a" give the
    // same result.
    Result<uint32_t, IoError> finish() {
        if (!line_.empty()) {
            QX_TRY(end_line(false));
        }
        return crc_;
    }

  private:
    // A "\r" goes with the terminator only before a "\n".
    Result<void, IoError> end_line(bool had_newline) {
        if (had_newline && !line_.empty() && line_.back() == '\r') {
            line_.pop_back();
        }
        const std::string_view text(reinterpret_cast<const char*>(line_.data()), line_.size());
        // Checked per whole line, because a chunk may end inside a multi-byte character but a "\n"
        // byte never lies within one.
        if (!serializable_detail::is_valid_utf8(text)) {
            return Err{IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8")};
        }
        // Before the first non-empty line data() may be null, for which zlib returns its initial
        // value 0; crc_ is still 0 at that point, so nothing is lost.
        crc_ = static_cast<uint32_t>(::crc32_z(crc_, line_.data(), line_.size()));
        line_.clear();
        return {};
    }

    uint32_t crc_ = static_cast<uint32_t>(::crc32_z(0, nullptr, 0));
    std::vector<uint8_t> line_;
};

}  // namespace

struct FileWatcher::Shared {
    std::filesystem::path path;
    FileWatcherOptions options;
    WatchCallbackList callbacks;
    std::atomic<int> state{NOT_STARTED};
    // Wakes the poller between polls when the watcher ends.
    std::mutex wake_mutex;
    std::condition_variable wake;

    void notify(WatcherEvent event) const {
        if (options.on_event) {
            options.on_event(event);
        }
    }
};

FileWatcher::FileWatcher(std::filesystem::path path, FileWatcherOptions options)
    : shared_(std::make_shared<Shared>()) {
    shared_->path = std::move(path);
    shared_->options = std::move(options);
}

FileWatcher::~FileWatcher() {
    {
        // Storing under the mutex closes the gap between the poller's check of the state and its
        // sleep; otherwise the notification could fall into that gap and the thread would sleep
        // out the interval.
        std::lock_guard<std::mutex> lock(shared_->wake_mutex);
        shared_->state.store(STOPPED);
    }
    shared_->wake.notify_all();
}

WatchSubscription FileWatcher::watch(WatchCallback callback) {
    // Subscribes before the thread starts, so that the first broadcast already finds this
    // callback.
    WatchSubscription subscription = shared_->callbacks.subscribe(std::move(callback));
    int expected = NOT_STARTED;
    // Succeeds for one caller only, even when several threads subscribe at once.
    if (shared_->state.compare_exchange_strong(expected, WATCHING)) {
        try {
            spawn_thread("thread-quarrix-meta-file-watcher",
                         [shared = shared_] { poll_until_stopped(*shared); });
        } catch (const std::system_error&) {
            panic("Failed to spawn meta file watcher thread");
        }
    }
    return subscription;
}

Result<uint32_t, IoError> FileWatcher::compute_checksum(const std::filesystem::path& path) {
    Result<posix_fs::FileDescriptor, IoError> file = posix_fs::open_read_only(path);
    if (!file) {
        QX_LOG(Level::Warn, LOG_TARGET, "Failed to open meta file {}: {}", debug_str(path.string()),
               file.error().debug());
        return Err{std::move(file).error()};
    }
    LineChecksum checksum;
    uint8_t chunk[8192];
    for (;;) {
        const size_t n = QX_TRY(posix_fs::read(*file, chunk));
        if (n == 0) {
            return checksum.finish();
        }
        QX_TRY(checksum.feed(Bytes(chunk, n)));
    }
}

void FileWatcher::poll_until_stopped(Shared& shared) {
    // An empty optional differs from any checksum, even the 0 of an empty file, so the first
    // successful read counts as a change. A failed read leaves the value alone: a file that
    // vanishes and returns with the same lines causes no broadcast.
    std::optional<uint32_t> last_seen;
    while (shared.state.load() == WATCHING) {
        const Result<uint32_t, IoError> checksum = FileWatcher::compute_checksum(shared.path);
        if (checksum && checksum.value() != last_seen) {
            QX_LOG(Level::Info, LOG_TARGET, "Meta file {} was modified",
                   debug_str(shared.path.string()));
            // A callback that failed, or a thread that did not start, counts as handled.
            (void)shared.callbacks.broadcast().recv();
            // Keeps the checksum taken before the broadcast, so a change made while callbacks ran
            // is found by the next poll.
            last_seen = *checksum;
        }
        shared.notify(WatcherEvent::Polled);
        std::unique_lock<std::mutex> lock(shared.wake_mutex);
        // The predicate is tested before sleeping, so a stop that came during the poll ends the
        // loop without a wait.
        shared.wake.wait_for(lock, shared.options.poll_interval,
                             [&] { return shared.state.load() != WATCHING; });
    }
    shared.notify(WatcherEvent::Stopped);
}

}  // namespace quarrix
