// Bringing the main window to the monitor under the pointer. The decision is made over a
// monitor source, so the arithmetic is tested without a display; the window shell supplies a
// source backed by the real window.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::ui {

// A monitor as the shell reports it, in physical desktop pixels.
struct Monitor {
    std::optional<std::string> name;
    int32_t left = 0;
    int32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct PointerPosition {
    double x = 0;
    double y = 0;
};

struct InnerSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// What placement asks of the window and its display. Failures carry a displayable text.
class MonitorSource {
  public:
    MonitorSource() = default;
    virtual ~MonitorSource() = default;
    MonitorSource(const MonitorSource&) = delete;
    MonitorSource& operator=(const MonitorSource&) = delete;

    // In the shell's own order: the first match wins.
    virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
    // nullopt when the display names no primary monitor.
    virtual std::expected<std::optional<Monitor>, std::string> primary_monitor() = 0;
    virtual std::expected<PointerPosition, std::string> pointer_position() = 0;
    virtual std::expected<InnerSize, std::string> inner_size() = 0;
    // The top-left corner of the window's outer frame.
    virtual std::expected<void, std::string> set_position(int32_t x, int32_t y) = 0;
};

// The name of the monitor the main window was last centred on; process-wide, never persisted.
struct PreviousMonitorName {
    std::mutex mutex;
    std::optional<std::string> name;
};
PreviousMonitorName& previous_monitor_name();

// Centres the window on the monitor under the pointer (else the primary one) unless it was
// last centred on that same named monitor. Every failure is logged; none is returned.
void move_window_to_active_monitor(MonitorSource& window,
                                   PreviousMonitorName& previous = previous_monitor_name());

}  // namespace vorlix::ui
