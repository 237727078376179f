#include "engine/common/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "engine/common/lazy.h"

namespace quarrix {

namespace {

class StderrSink final : public LogSink {
  public:
    bool enabled(Level level, std::string_view) const override { return level <= Level::Error; }
    void write(const LogRecord& record) override {
        std::string line =
            fmt::format("{} - {} - {}\n", level_name(record.level), record.target, record.message);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
};

// Never destroyed, like the sink below: threads still running when the process exits (a merge
// that nobody waits for) may log after the static destructors have begun.
constinit Lazy<std::shared_ptr<LogSink>> DEFAULT_SINK{
    [] { return std::shared_ptr<LogSink>(std::make_shared<StderrSink>()); }};

std::shared_ptr<LogSink> default_sink() {
    return *DEFAULT_SINK;
}

#if defined(__SANITIZE_THREAD__)
// libstdc++'s atomic shared_ptr guards the pointer with a bit of its own, which the thread
// sanitizer cannot see as a lock: under it the sink sits behind a plain mutex instead.
class SinkSlot {
  public:
    explicit SinkSlot(std::shared_ptr<LogSink> sink) : sink_(std::move(sink)) {}
    std::shared_ptr<LogSink> load() const {
        std::lock_guard lock(mutex_);
        return sink_;
    }
    void store(std::shared_ptr<LogSink> sink) {
        std::lock_guard lock(mutex_);
        sink_ = std::move(sink);
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<LogSink> sink_;
};
#else
using SinkSlot = std::atomic<std::shared_ptr<LogSink>>;
#endif

// The sink is swapped rarely and read on every log call.
constinit Lazy<SinkSlot> CURRENT_SINK{[] { return SinkSlot(default_sink()); }};

SinkSlot& current_sink() {
    return *CURRENT_SINK;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "UNKNOWN";
}

void set_log_sink(std::shared_ptr<LogSink> sink) {
    current_sink().store(sink ? std::move(sink) : default_sink());
}

bool log_enabled(Level level, std::string_view target) {
    return current_sink().load()->enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message) {
    std::shared_ptr<LogSink> sink = current_sink().load();
    if (sink->enabled(level, target)) {
        sink->write(LogRecord{level, target, message});
    }
}

void CapturingSink::write(const LogRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(Line{record.level, std::string(record.target), std::string(record.message)});
}

std::vector<CapturingSink::Line> CapturingSink::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool CapturingSink::contains(Level level, std::string_view message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Line& line : lines_) {
        if (line.level == level && line.message == message) {
            return true;
        }
    }
    return false;
}

ScopedLogCapture::ScopedLogCapture(Level max_level)
    : sink_(std::make_shared<CapturingSink>(max_level)) {
    set_log_sink(sink_);
}

ScopedLogCapture::~ScopedLogCapture() {
    set_log_sink(nullptr);
}

}  // namespace quarrix
