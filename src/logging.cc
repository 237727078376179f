/*
 * Sets up the program's log, decides by target which records pass, and deletes dated log files
 * past their time. init_log builds a standard output sink and a file sink with the same pattern
 * and installs an AppSink, whose enabled answers from max_level_for and whose write passes a
 * record to both. The path chosen there is kept in OPENED_LOG_FILE, while current_log_file_path
 * works out today's name afresh. cleanup_old_logs_at goes by the dates in file names, not by file
 * times, and reports through the same log.
 */
#include "src/logging.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include "engine/common/io_error.h"
#include "engine/common/sync.h"

#include "src/utils.h"

namespace vorlix::utils {

namespace {

// No entry of TARGET_LEVELS covers this target, so the records written here follow the root level.
constexpr std::string_view LOG_TARGET = "vorlix::utils";

using quarrix::Err;
using quarrix::Level;

// Microseconds and the "+08:00" offset form; %* is the level in capitals (spdlog's own %l
// writes "warning").
constexpr const char* PATTERN = "%Y-%m-%dT%H:%M:%S.%f%z - %* - %n - %v";

struct TargetLevel {
    std::string_view prefix;
    Level level;
};
// The order of entries is free, because max_level_for keeps the longest match. Prefixes are
// written without a trailing "::", which the lookup checks itself.
constexpr std::array<TargetLevel, 4> TARGET_LEVELS{{
    {"quarrix", Level::Error},
    {"quarrix::indexer", Level::Error},
    {"quarrix::directory", Level::Error},
    {"quarrix::core", Level::Error},
}};
constexpr Level ROOT_LEVEL = Level::Warn;

spdlog::level::level_enum to_spdlog(Level level) {
    // There is no default case, so a compiler can warn when a Level is added and not handled. The
    // return after the switch serves values outside the enumerators.
    switch (level) {
        case Level::Error:
            return spdlog::level::err;
        case Level::Warn:
            return spdlog::level::warn;
        case Level::Info:
            return spdlog::level::info;
        case Level::Debug:
            return spdlog::level::debug;
        case Level::Trace:
            return spdlog::level::trace;
    }
    return spdlog::level::info;
}

// Writes the level name wherever the pattern has %*. Info has no case of its own and keeps the
// starting name, and critical shares ERROR with err.
class LevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg,
                const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view name = "INFO";
        switch (msg.level) {
            case spdlog::level::err:
            case spdlog::level::critical:
                name = "ERROR";
                break;
            case spdlog::level::warn:
                name = "WARN";
                break;
            case spdlog::level::debug:
                name = "DEBUG";
                break;
            case spdlog::level::trace:
                name = "TRACE";
                break;
            default:
                break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog clones custom flags when it clones the formatter that holds them. The class has no
    // state, so a new object is a full copy.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flag must be added before set_pattern, which compiles the pattern and looks up custom
    // flags while doing so. In the reverse order %* would not reach LevelFlag.
    formatter->add_flag<LevelFlag>('*').set_pattern(PATTERN);
    return formatter;
}

// The facade's sink: the level test by target, then each record whole to both outputs. The
// spdlog sinks lock themselves, so lines from different threads never mix within a line;
// each record is flushed so that a crash keeps what was logged before it.
class AppSink final : public quarrix::LogSink {
  public:
    AppSink(std::vector<std::shared_ptr<spdlog::sinks::sink>> outputs, bool info_at_root)
        : outputs_(std::move(outputs)), info_at_root_(info_at_root) {}

    bool enabled(Level level, std::string_view target) const override {
        // Relies on Level running from Error up to Trace: with a maximum of Warn, Error and Warn
        // pass and Info does not.
        return level <= max_level_for(target, info_at_root_);
    }

    void write(const quarrix::LogRecord& record) override {
        // One message object serves both outputs, so its time, taken on construction, is the same
        // in both lines. It only views the strings of record, which must stay alive until the loop
        // ends. The level is not tested again here; enabled has to be asked first.
        const spdlog::details::log_msg msg(
            spdlog::string_view_t(record.target.data(), record.target.size()),
            to_spdlog(record.level),
            spdlog::string_view_t(record.message.data(), record.message.size()));
        for (const auto& output : outputs_) {
            output->log(msg);
            output->flush();
        }
    }

  private:
    std::vector<std::shared_ptr<spdlog::sinks::sink>> outputs_;
    bool info_at_root_;
};

// Set once by init_log; read by the log upload from any thread.
quarrix::Mutex<std::optional<std::string>> OPENED_LOG_FILE;

std::string log_folder() {
    return data_dir() + "/log";
}

// A log file's date from its name: "%Y-%m-%d" then ".log"; the extension is case-sensitive.
std::optional<std::tuple<int, int, int>> dated_log_name(std::string_view name) {
    // The last dot decides: "2025-03-01.log.gz" has the extension "gz" and is refused, and ".log"
    // is refused for having no stem.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "log") {
        return std::nullopt;
    }
    const std::string_view stem = name.substr(0, dot);
    // The fixed width keeps out unpadded dates: "2025-3-01" has nine characters.
    if (stem.size() != 10 || stem[4] != '-' || stem[7] != '-') {
        return std::nullopt;
    }
    int fields[3] = {0, 0, 0};
    const size_t starts[3] = {0, 5, 8};
    const size_t lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            // Testing each character by range also refuses signs and spaces, which a number parser
            // might accept. "2025-03-07" gives 2025, 3 and 7.
            if (stem[i] < '0' || stem[i] > '9') {
                return std::nullopt;
            }
            fields[f] = fields[f] * 10 + (stem[i] - '0');
        }
    }
    const auto [year, month, day] = fields;
    // February has 29 days here, and the test below takes the 29th away in common years. So
    // 2024-02-29 passes, 2025-02-29 fails on the leap test and 2025-02-30 fails on the table.
    static constexpr int DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > DAYS[month - 1] ||
        (month == 2 && day == 29 && !leap)) {
        return std::nullopt;
    }
    return std::tuple{year, month, day};
}

}  // namespace

Level max_level_for(std::string_view target) {
    return max_level_for(target, false);
}

Level max_level_for(std::string_view target, bool info_at_root) {
    // Starts from the root level, which stands when no prefix covers the target.
    // "quarrix::indexer::index_writer" is covered by "quarrix", 7 characters, and by
    // "quarrix::indexer", 16 characters, so the second decides. An entry with an empty prefix
    // could never win, as its length is not above 0.
    size_t longest = 0;
    Level level = info_at_root ? Level::Info : ROOT_LEVEL;
    for (const TargetLevel& entry : TARGET_LEVELS) {
        const bool covers = target.starts_with(entry.prefix) &&
                            (target.size() == entry.prefix.size() ||
                             target.substr(entry.prefix.size()).starts_with("::"));
        if (covers && entry.prefix.size() > longest) {
            longest = entry.prefix.size();
            level = entry.level;
        }
    }
    return level;
}

quarrix::Result<void, std::string> init_log() {
    // HOME is tested before the first call of log_folder, which needs the data folder.
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        return Err{std::string("HOME is not set, so there is no data folder to keep the log in")};
    }
    if (!is_utf8(home)) {
        return Err{
            std::string("HOME is not UTF-8 text, so there is no data folder to keep the log in")};
    }
    // A failure here shows as the file failing to open below.
    std::error_code ignored;
    std::filesystem::create_directories(log_folder(), ignored);
    const std::string path = log_folder() + "/" + today() + ".log";
    std::vector<std::shared_ptr<spdlog::sinks::sink>> outputs;
    // Both sinks are built before anything global changes. If the file cannot be opened, the
    // installed log sink and OPENED_LOG_FILE stay as they were and the caller gets spdlog's
    // message.
    try {
        outputs.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        // false means do not truncate: a second start on the same day adds to the file.
        outputs.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false));
    } catch (const spdlog::spdlog_ex& e) {
        return Err{std::string(e.what())};
    }
    for (const auto& output : outputs) {
        // A sink owns its formatter, so each gets a new one.
        output->set_formatter(make_formatter());
    }
    const char* asked = std::getenv("VORLIX_LOG_LEVEL");
    // The match is exact: "INFO" or "debug" leaves the root at Warn.
    const bool info_at_root = asked != nullptr && std::string_view(asked) == "info";
    // The records below must come after this line to reach the new sink.
    quarrix::set_log_sink(std::make_shared<AppSink>(std::move(outputs), info_at_root));
    *OPENED_LOG_FILE.lock_ignoring_poison() = path;
    // These records pass the same level test as others. With the root at Warn only the Error line
    // is written; with the root at Info all three are.
    QX_LOG(Level::Info, LOG_TARGET, "日志系统初始化完成，日志文件路径: {}", path);
    QX_LOG(Level::Info, LOG_TARGET, "应用程序启动，版本: 0.1.0");
    QX_LOG(Level::Error, LOG_TARGET, "当前运行模式: 生产模式，日志级别: Error");
    return {};
}

std::string current_log_file_path() {
    return log_folder() + "/" + today() + ".log";
}

std::optional<std::string> opened_log_file_path() {
    // The lock is held until the end of the full expression, so the returned copy is made under
    // it.
    return *OPENED_LOG_FILE.lock_ignoring_poison();
}

void cleanup_old_logs(int64_t days) {
    cleanup_old_logs_at(log_folder(), days, std::time(nullptr));
}

void cleanup_old_logs_at(const std::string& folder, int64_t days, std::time_t now) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A missing folder is no error and gets no log line, unlike one that exists but cannot be
    // listed.
    if (!fs::exists(folder, error) || error) {
        return;
    }
    // The cutoff as a local wall-clock time; a file's date stands for its midnight.
    constexpr int64_t DAY = 24 * 60 * 60;
    // Clamps the product, because signed overflow is undefined. A negative number of days puts the
    // cutoff after now.
    const int64_t span = days > INT64_MAX / DAY   ? INT64_MAX
                         : days < INT64_MIN / DAY ? INT64_MIN
                                                  : days * DAY;
    int64_t cutoff_secs = 0;
    // The subtraction can overflow as well. It is then pinned to the end it ran past: the lowest
    // value for a positive span, the highest for a negative one.
    if (__builtin_sub_overflow(static_cast<int64_t>(now), span, &cutoff_secs)) {
        cutoff_secs = span > 0 ? INT64_MIN : INT64_MAX;
    }
    const std::time_t cutoff_time = static_cast<std::time_t>(cutoff_secs);
    std::tm cutoff_tm{};
    localtime_r(&cutoff_time, &cutoff_tm);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to match the numbers in file
    // names. Tuples compare from the year down to the second.
    const auto cutoff =
        std::tuple{cutoff_tm.tm_year + 1900, cutoff_tm.tm_mon + 1, cutoff_tm.tm_mday,
                   cutoff_tm.tm_hour,        cutoff_tm.tm_min,     cutoff_tm.tm_sec};

    fs::directory_iterator entries(folder, error);
    if (error) {
        QX_LOG(Level::Error, LOG_TARGET, "读取日志目录失败 {}: {}", folder,
               quarrix::IoError::from_errno(error.value()).display());
        return;
    }
    uint64_t deleted = 0;
    uint64_t failed = 0;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) {
            break;
        }
        const fs::directory_entry& entry = *entries;
        std::error_code status_error;
        // A link to a file counts as a file; a dangling link does not.
        if (!entry.is_regular_file(status_error) || status_error) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        const auto date = dated_log_name(name);
        if (!date) {
            continue;
        }
        const auto [year, month, day] = *date;
        // With now at 2025-03-14 10:00, 7 days and no clock change between, the cutoff is
        // 2025-03-07 10:00. 2025-03-07.log stands for 00:00 that day and is deleted;
        // 2025-03-08.log stays.
        if (std::tuple{year, month, day, 0, 0, 0} >= cutoff) {
            continue;
        }
        const std::string path = entry.path().string();
        if (::unlink(path.c_str()) == 0) {
            ++deleted;
            QX_LOG(Level::Warn, LOG_TARGET, "已删除过期日志文件: {}", path);
        } else {
            // The error has to be read straight after unlink, before logging or another system
            // call can overwrite errno.
            const std::string cause = quarrix::IoError::last_os_error().display();
            ++failed;
            QX_LOG(Level::Warn, LOG_TARGET, "删除日志文件失败 {}: {}", path, cause);
        }
    }
    // Warn passes the default root level, so deletions show in a normal run. The Debug line for an
    // uneventful pass is dropped even with the root at Info.
    if (deleted == 0) {
        QX_LOG(Level::Debug, LOG_TARGET, "日志清理: 没有找到需要删除的过期日志文件（超过 {} 天）",
               days);
    } else if (failed == 0) {
        QX_LOG(Level::Warn, LOG_TARGET, "日志清理完成: 成功删除 {} 个超过 {} 天的日志文件", deleted,
               days);
    } else {
        QX_LOG(Level::Warn, LOG_TARGET,
               "日志清理完成: 成功删除 {} 个超过 {} 天的日志文件，{} 个文件删除失败", deleted, days,
               failed);
    }
}

}  // namespace vorlix::utils
