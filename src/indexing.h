// Once per process, decides whether the disk has to be walked and hands over to the
// file-system watcher; on request, stops every running pass, clears the index and its state,
// and walks again, telling the pages through events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/event_sink.h"
#include "src/fs_watcher.h"
#include "src/walk_metrics.h"

namespace vorlix::indexing {

// The cached data's version: another one on disk means the cache is cleared.
inline constexpr std::string_view VERSION = "0.6.1";

// What the runs use of their surroundings beyond the process-wide state; tests watch a
// temporary folder and set the clock. The walk's own configuration is walk_exec's.
struct RunSeams {
    std::string watch_root = "/";
    fs_watcher::WatchSeams watch;
    walk_metrics::Clock now = &walk_metrics::unix_now;
};

// The start-up run, on the calling thread: clears cached data of another version, walks when
// the last complete pass is missing, older than 30 days or was cut off, and ends by starting
// the watcher.
void do_run();
void do_run(const RunSeams& seams);

// Stops the running passes (waiting at most 20 s for them), clears, and walks again on a
// thread of its own, which keeps the sink. Sends "reindex_started", "index_cleared" and,
// when the new walk has ended, "reindex_completed".
void reindex_with_events(std::shared_ptr<event_sink::EventSink> sink);
void reindex_with_events(std::shared_ptr<event_sink::EventSink> sink, const RunSeams& seams);

// Deletes the index folder (three attempts), empties the key-value store but for the version,
// and resets the progress. True when the index folder is gone; the caller then reopens the
// store, which otherwise has to rebuild what is left.
bool clear();

// "last_index_ts" read as whole seconds: digits with an optional leading "+", at most 64 bits.
std::optional<uint64_t> parse_index_time(std::string_view text);
// A full pass is due when the stored time is missing or unreadable, or lies more than 30 days
// before `now`, or after it (the clock was set back).
bool full_pass_needed(const std::optional<std::string>& stored, uint64_t now);

}  // namespace vorlix::indexing
