// How far the indexing of the disk has come: a percentage and a count of indexed entries,
// saved to walk_progress.json so that an interrupted walk can be resumed at the next start,
// and the snapshot the pages poll.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/lazy.h"
#include "engine/common/sync.h"

namespace vorlix::walk_metrics {

// The record of the progress file; `total_files` is always written as 0 and ignored on read.
struct WalkProgress {
    uint32_t percent = 0;
    uint64_t total_files = 0;
    uint64_t indexed_files = 0;
    uint64_t last_update_timestamp = 0;

    friend bool operator==(const WalkProgress&, const WalkProgress&) = default;
};

// The snapshot sent to the pages.
struct WalkMatrix {
    uint64_t total_files = 0;
    uint64_t indexed_files = 0;
    uint32_t percent = 0;

    friend bool operator==(const WalkMatrix&, const WalkMatrix&) = default;
};

// Whole seconds since the Unix epoch.
using Clock = uint64_t (*)();
uint64_t unix_now();

// Two-space indented, keys in record order, no final line feed.
std::string progress_json(const WalkProgress& progress);
// An object (keys in any order, unknown keys skipped, each of the four exactly once) or an
// array of the four values; nothing when the text is neither.
std::optional<WalkProgress> parse_progress(std::string_view text);

class WalkMetrics {
  public:
    // Reads the progress file: restored when younger than a day, deleted when older or dated
    // in the future, left alone when unreadable.
    static WalkMetrics restore(std::string progress_path, Clock now = &unix_now);
    // data_dir()/vorlixcachedata/walk_progress.json.
    static WalkMetrics restore_default();

    // Replaces the file whole (a temporary file renamed over it); a failure is logged.
    void save_progress();
    void clear_progress_file();
    // `num_docs` is the index's document count, asked of the store by the caller.
    WalkMatrix view(uint64_t num_docs);
    // Starts the detached ticker that raises the percentage once a second up to 30 while
    // the home folder is walked.
    void start_home();
    // The home walk has ended: stops the ticker and saves.
    void end_home();
    void end_of_no_reindex();
    void reset_progress();
    // Top-level folder i of n (i from 1, n at least 1): 30 + 70 × i / n, saved at once.
    void root_inc_percent(uint32_t i, uint32_t n);
    void add_indexed_files(uint64_t count);

    uint32_t percent();
    uint64_t indexed_files();
    const std::string& progress_path() const { return progress_path_; }

  private:
    WalkMetrics(std::string progress_path, Clock now);

    std::string progress_path_;
    Clock now_;
    std::shared_ptr<quarrix::RwLock<uint32_t>> percent_;
    // Replaced at every reset, so that a ticker of an earlier pass ends instead of running
    // beside the new one.
    std::shared_ptr<std::atomic<bool>> home_done_;
    std::shared_ptr<quarrix::RwLock<uint64_t>> indexed_files_;
    std::shared_ptr<quarrix::RwLock<uint64_t>> total_files_;
};

inline constinit quarrix::Lazy<quarrix::RwLock<WalkMetrics>> WALK_METRICS{
    +[] { return quarrix::RwLock<WalkMetrics>(WalkMetrics::restore_default()); }};

}  // namespace vorlix::walk_metrics
