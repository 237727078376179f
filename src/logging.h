// The program's one log: every record the facade lets through goes to standard output and to
// the start-up day's file in data_dir()/log, appended; and the retention of those files.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/log.h"
#include "engine/common/result.h"

namespace vorlix::utils {

// Configures the log and writes the three start records. The file is chosen now and kept
// for the life of the process, past midnight too. The error, for the caller to report before
// it stops, when HOME is unusable or the log file cannot be opened.
[[nodiscard]] quarrix::Result<void, std::string> init_log();

// The log file of the current local day; differs from the file being written after midnight.
std::string current_log_file_path();

// The file init_log opened, which the process writes for its whole life; nothing before
// logging has started.
std::optional<std::string> opened_log_file_path();

// Deletes the log files named after a local date earlier than now minus `days` days, with a
// Warn line each; other files and folders are left alone.
void cleanup_old_logs(int64_t days);
void cleanup_old_logs_at(const std::string& folder, int64_t days, std::time_t now);

// The level of the longest configured target prefix: the engine's loggers at Error, the root
// at Warn. A prefix covers itself and the targets below it ("quarrix::indexer" covers
// "quarrix::indexer::index_writer", not "quarrix::indexers").
quarrix::Level max_level_for(std::string_view target);
// The same with the root at Info, as VORLIX_LOG_LEVEL=info asks at start-up: tests that drive
// the program read how far it has come from its log.
quarrix::Level max_level_for(std::string_view target, bool info_at_root);

}  // namespace vorlix::utils
