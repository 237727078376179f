// The engine's logging facade: one process-wide sink; the application routes it into its
// own logger, tests capture it.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarrix {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

struct LogRecord {
    Level level;
    std::string_view target;
    std::string_view message;
};

// Called from any thread; implementations lock what they share.
class LogSink {
  public:
    virtual ~LogSink() = default;
    // Cheap test made before a message is formatted.
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void write(const LogRecord& record) = 0;
};

// Replaces the sink; nullptr restores the default (errors to standard error).
void set_log_sink(std::shared_ptr<LogSink> sink);
bool log_enabled(Level level, std::string_view target);
void log(Level level, std::string_view target, std::string_view message);

// Keeps every record, for tests that check what was logged.
class CapturingSink final : public LogSink {
  public:
    struct Line {
        Level level;
        std::string target;
        std::string message;
    };

    explicit CapturingSink(Level max_level = Level::Trace) : max_level_(max_level) {}
    bool enabled(Level level, std::string_view) const override { return level <= max_level_; }
    void write(const LogRecord& record) override;

    std::vector<Line> lines() const;
    // True when some record at `level` has exactly this message.
    bool contains(Level level, std::string_view message) const;

  private:
    Level max_level_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Installs a CapturingSink for the life of the object and restores the default after.
class ScopedLogCapture {
  public:
    explicit ScopedLogCapture(Level max_level = Level::Trace);
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
    const CapturingSink& sink() const { return *sink_; }

  private:
    std::shared_ptr<CapturingSink> sink_;
};

}  // namespace quarrix

// Formats only when the level is enabled for the target.
#define QX_LOG(level, target, ...)                                      \
    do {                                                                \
        if (::quarrix::log_enabled((level), (target))) {                \
            ::quarrix::log((level), (target), fmt::format(__VA_ARGS__)); \
        }                                                               \
    } while (0)
