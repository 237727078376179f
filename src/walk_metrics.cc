/*
 * Keeps how far an indexing pass has come in locked counters and mirrors the percentage and the
 * file count to a small JSON file. A start goes through restore, which takes over saved numbers
 * that are still fresh; during the pass the ticker of start_home covers the first 30 percent and
 * root_inc_percent the rest, and the saving methods all end in write_progress_file.
 * end_of_no_reindex and reset_progress delete the file, so the next start has nothing to resume.
 * After end_home or end_of_no_reindex, reset_progress must run before start_home can tick again.
 */
#include "src/walk_metrics.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/common/json.h"
#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "src/utils.h"

namespace vorlix::walk_metrics {

namespace {

constexpr std::string_view TARGET = "vorlix::walk_metrics";
// The limit itself is already stale: an age of 86,399 seconds is restored, 86,400 is not.
constexpr uint64_t STALE_AFTER_SECONDS = 86'400;
constexpr std::string_view POISONED = "walk progress lock poisoned";

// Every writer of the progress file (the walk, the ticker) goes through this one lock, so a
// temporary file is never shared by two writers.
std::mutex& file_mutex() {
    // One mutex for the whole process, so two WalkMetrics objects exclude each other even when
    // their paths differ.
    static std::mutex mutex;
    return mutex;
}

// The file is replaced whole: a reader, or the next start after a crash, sees the old text
// or the new one, never a mix. The counters are read under the file lock, so that of two
// writers the one that writes last also writes the newer values.
std::optional<std::string> write_progress_file(const std::string& path,
                                               quarrix::RwLock<uint32_t>& percent,
                                               quarrix::RwLock<uint64_t>& indexed_files,
                                               uint64_t now) {
    std::lock_guard<std::mutex> lock(file_mutex());
    WalkProgress progress{.last_update_timestamp = now};
    {
        // Both guards are held together and dropped at the end of the block, so that slow disk
        // work below does not hold up threads updating the counters.
        auto percent_guard = percent.read(POISONED);
        auto indexed_guard = indexed_files.read(POISONED);
        progress.percent = *percent_guard;
        progress.indexed_files = *indexed_guard;
    }
    const std::string text = progress_json(progress);
    const std::filesystem::path target(path);
    // A folder that could not be made shows up as a failed fopen below, and that message is the
    // one returned.
    std::error_code ignored;
    std::filesystem::create_directories(target.parent_path(), ignored);
    // In the same folder as the target, so that the rename stays within one file system.
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return std::error_code(errno, std::generic_category()).message();
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Kept now because fclose may overwrite errno.
    const int write_errno = errno;
    // fclose flushes buffered text, so a full disk may only show here; it is called first in the
    // condition so that the file is closed even after a short write.
    if (std::fclose(file) != 0 || !written) {
        std::remove(temporary.c_str());
        return std::error_code(written ? errno : write_errno, std::generic_category()).message();
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::remove(temporary.c_str());
        return error.message();
    }
    return std::nullopt;
}

std::optional<uint64_t> unsigned_value(const nlohmann::ordered_json& value) {
    // JSON integers without a sign pass; -1, 5.5 and a quoted "5" do not.
    if (!value.is_number_unsigned()) {
        return std::nullopt;
    }
    return value.get<uint64_t>();
}

// All or nothing: one absent value rejects the record. The bound keeps the cast from wrapping:
// 4294967296 is refused instead of becoming 0.
std::optional<WalkProgress> from_values(std::optional<uint64_t> percent,
                                        std::optional<uint64_t> total,
                                        std::optional<uint64_t> indexed,
                                        std::optional<uint64_t> timestamp) {
    if (!percent || !total || !indexed || !timestamp ||
        *percent > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    return WalkProgress{static_cast<uint32_t>(*percent), *total, *indexed, *timestamp};
}

}  // namespace

uint64_t unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return static_cast<uint64_t>(seconds);
}

std::string progress_json(const WalkProgress& progress) {
    // Doubled braces are how fmt prints a single one.
    return fmt::format(
        "{{\n  \"percent\": {},\n  \"total_files\": {},\n  \"indexed_files\": {},\n"
        "  \"last_update_timestamp\": {}\n}}",
        progress.percent, progress.total_files, progress.indexed_files,
        progress.last_update_timestamp);
}

std::optional<WalkProgress> parse_progress(std::string_view text) {
    auto parsed = quarrix::parse_json_unique_keys(text);
    if (!parsed.has_value()) {
        return std::nullopt;
    }
    const nlohmann::ordered_json& json = parsed.value();
    // The array form goes by position, in record order: [64, 7, 321, 1700000000] is 64 percent and
    // 321 indexed files.
    if (json.is_array()) {
        if (json.size() != 4) {
            return std::nullopt;
        }
        return from_values(unsigned_value(json[0]), unsigned_value(json[1]),
                           unsigned_value(json[2]), unsigned_value(json[3]));
    }
    if (!json.is_object()) {
        return std::nullopt;
    }
    // A missing key and a value of the wrong type both come back empty, so from_values refuses
    // either.
    auto field = [&](const char* key) -> std::optional<uint64_t> {
        auto found = json.find(key);
        return found == json.end() ? std::nullopt : unsigned_value(*found);
    };
    return from_values(field("percent"), field("total_files"), field("indexed_files"),
                       field("last_update_timestamp"));
}

WalkMetrics::WalkMetrics(std::string progress_path, Clock now)
    : progress_path_(std::move(progress_path)),
      now_(now),
      percent_(std::make_shared<quarrix::RwLock<uint32_t>>(0)),
      home_done_(std::make_shared<std::atomic<bool>>(false)),
      indexed_files_(std::make_shared<quarrix::RwLock<uint64_t>>(0)),
      total_files_(std::make_shared<quarrix::RwLock<uint64_t>>(0)) {}

WalkMetrics WalkMetrics::restore(std::string progress_path, Clock now) {
    WalkMetrics metrics(std::move(progress_path), now);
    std::ifstream in(metrics.progress_path_, std::ios::binary);
    // No file is the ordinary first start: counters stay at zero and nothing is logged.
    if (!in) {
        return metrics;
    }
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    const std::optional<WalkProgress> saved = parse_progress(text.str());
    if (!saved) {
        return metrics;
    }
    // Unsigned: a timestamp in the future gives a huge age, and so is stale too.
    const uint64_t age = now() - saved->last_update_timestamp;
    if (age >= STALE_AFTER_SECONDS) {
        QX_LOG(quarrix::Level::Info, TARGET, "索引进度已过期，从0开始");
        // Also deletes the stale file, so it is not judged again at the next start.
        metrics.reset_progress();
        return metrics;
    }
    *metrics.percent_->write(POISONED) = saved->percent;
    *metrics.indexed_files_->write(POISONED) = saved->indexed_files;
    QX_LOG(quarrix::Level::Info, TARGET, "恢复索引进度: {}%, 已索引文件: {}", saved->percent,
           saved->indexed_files);
    return metrics;
}

WalkMetrics WalkMetrics::restore_default() {
    return restore(utils::data_dir() + "/vorlixcachedata/walk_progress.json");
}

void WalkMetrics::save_progress() {
    if (auto error = write_progress_file(progress_path_, *percent_, *indexed_files_, now_())) {
        QX_LOG(quarrix::Level::Warn, TARGET, "保存索引进度失败: {}", *error);
    }
}

void WalkMetrics::clear_progress_file() {
    // Under the writers' lock, so a deletion cannot fall between a writer's temporary file and its
    // rename.
    std::lock_guard<std::mutex> lock(file_mutex());
    std::error_code error;
    // symlink_status looks at the path itself, so a dangling link still counts as present and is
    // removed. A status that cannot be read ends here without a log line.
    if (!std::filesystem::exists(std::filesystem::symlink_status(progress_path_, error))) {
        return;
    }
    if (!std::filesystem::remove(progress_path_, error) && error) {
        QX_LOG(quarrix::Level::Warn, TARGET, "删除进度文件失败: {}", error.message());
    }
}

WalkMatrix WalkMetrics::view(uint64_t num_docs) {
    const uint64_t indexed = *indexed_files_->read(POISONED);
    const uint32_t percent = *percent_->read(POISONED);
    // 0 and 100 both count as not walking. With 5,000 documents and 10 files indexed, the total
    // shown is 10 at 50 percent and 5,000 at 100.
    const bool walking = percent >= 1 && percent <= 99;
    uint64_t shown = 0;
    if (num_docs != 0) {
        *total_files_->write(POISONED) = num_docs;
        shown = walking ? indexed : num_docs;
    } else {
        // An index that reads empty outside a walk falls back on the last nonzero count given to
        // this method.
        shown = walking ? indexed : *total_files_->read(POISONED);
    }
    return WalkMatrix{.total_files = shown, .indexed_files = indexed, .percent = percent};
}

void WalkMetrics::start_home() {
    // The ticker gets copies of the pointers, the path and the clock, and never `this`: the thread
    // is detached and may outlive the object.
    std::shared_ptr<std::atomic<bool>> home_done = home_done_;
    std::shared_ptr<quarrix::RwLock<uint32_t>> percent = percent_;
    std::shared_ptr<quarrix::RwLock<uint64_t>> indexed_files = indexed_files_;
    std::string path = progress_path_;
    Clock now = now_;
    auto ticker = [home_done, percent, indexed_files, path, now] {
        while (!home_done->load(std::memory_order_relaxed)) {
            // The read guard ends with the condition, before the write lock is asked for. The
            // first step comes without a wait, so 0 reaches 30 in about 29 seconds; after that the
            // loop idles until the flag is set.
            if (*percent->read(POISONED) < 30) {
                ++*percent->write(POISONED);
                // The ticker's own writes are silent: the next one follows in a second.
                (void)write_progress_file(path, *percent, *indexed_files, now());
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    };
    try {
        std::thread(std::move(ticker)).detach();
    } catch (const std::system_error&) {
        quarrix::panic("failed to spawn thread");
    }
}

void WalkMetrics::end_home() {
    // Relaxed is enough: the flag publishes no other data, and the counters have their own locks.
    // A sleeping ticker notices it up to a second later.
    home_done_->store(true, std::memory_order_relaxed);
    save_progress();
}

void WalkMetrics::end_of_no_reindex() {
    home_done_->store(true, std::memory_order_relaxed);
    *percent_->write(POISONED) = 100;
    clear_progress_file();
}

void WalkMetrics::reset_progress() {
    // The old flag is set before it is replaced, since a running ticker holds only that one.
    // Setting the same flag back to false could go unnoticed by a ticker asleep in between.
    // total_files_ is left alone, so view can still show the last count.
    home_done_->store(true, std::memory_order_relaxed);
    home_done_ = std::make_shared<std::atomic<bool>>(false);
    *percent_->write(POISONED) = 0;
    *indexed_files_->write(POISONED) = 0;
    clear_progress_file();
}

void WalkMetrics::root_inc_percent(uint32_t i, uint32_t n) {
    // Multiplied before dividing, as i / n alone would be 0 until the last folder: 1 of 4 gives 30
    // + 17 = 47, the remainder being dropped.
    const uint32_t value = 30 + (70 * i) / n;
    *percent_->write(POISONED) = value;
    QX_LOG(quarrix::Level::Debug, TARGET,
           "更新索引进度: 目录 {}/{}, 百分比: {}%, 当前已索引文件: {}", i, n, value,
           *indexed_files_->read(POISONED));
    save_progress();
}

void WalkMetrics::add_indexed_files(uint64_t count) {
    *indexed_files_->write(POISONED) += count;
    // The write guard above has ended with its statement; saving takes a read lock on the same
    // counter and would otherwise wait on its own thread.
    save_progress();
}

uint32_t WalkMetrics::percent() {
    return *percent_->read(POISONED);
}

uint64_t WalkMetrics::indexed_files() {
    return *indexed_files_->read(POISONED);
}

}  // namespace vorlix::walk_metrics
