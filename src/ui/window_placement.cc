/*
 * Decides where the main window goes and moves it there. The monitors are listed first, the
 * pointer then picks one of them with the primary as fallback, and the window's size gives the
 * centred corner. The name of the last monitor is shared state behind a mutex: it is compared
 * before the size is asked for, to skip a needless move, and stored after the move was tried.
 */
#include "src/ui/window_placement.h"

#include <cmath>
#include <limits>

#include "engine/common/log.h"

namespace vorlix::ui {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::ui";

// Nearest integer, halves away from zero, clamped to the 32-bit range.
int32_t to_pixel(double value) {
    // NaN compares false with both limits below and has no defined conversion to an integer, so it
    // is dealt with first.
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(rounded);
}

// Signed 32-bit arithmetic that wraps as the shell's own does instead of overflowing.
int32_t wrapping_add(int32_t a, int32_t b) {
    // Unsigned addition wraps by the rules of the language, where signed overflow is undefined:
    // 2147483647 plus 1 gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapping_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

bool contains(const Monitor& monitor, int32_t px, int32_t py) {
    // With left 1920 and width 2560 the right edge is 4480, and both ends count as inside. An edge
    // that wraps below left makes the test false for every pointer.
    const int32_t right = wrapping_add(monitor.left, static_cast<int32_t>(monitor.width));
    const int32_t bottom = wrapping_add(monitor.top, static_cast<int32_t>(monitor.height));
    return monitor.left <= px && px <= right && monitor.top <= py && py <= bottom;
}

std::optional<Monitor> monitor_under_pointer(MonitorSource& window,
                                             const std::vector<Monitor>& monitors) {
    auto pointer = window.pointer_position();
    // A failed query and a pointer outside the listed monitors both give nullopt and so lead to
    // the primary monitor; only the failure is logged.
    if (!pointer) {
        QX_LOG(quarrix::Level::Error, LOG_TARGET, "Failed to get cursor position: {}",
               pointer.error());
        return std::nullopt;
    }
    const int32_t px = to_pixel(pointer->x);
    const int32_t py = to_pixel(pointer->y);
    for (const Monitor& monitor : monitors) {
        if (contains(monitor, px, py)) {
            return monitor;
        }
    }
    return std::nullopt;
}

}  // namespace

PreviousMonitorName& previous_monitor_name() {
    static PreviousMonitorName previous;
    return previous;
}

void move_window_to_active_monitor(MonitorSource& window, PreviousMonitorName& previous) {
    auto monitors = window.monitors();
    if (!monitors) {
        QX_LOG(quarrix::Level::Error, LOG_TARGET, "Failed to get monitors: {}", monitors.error());
        return;
    }
    std::optional<Monitor> chosen = monitor_under_pointer(window, *monitors);
    if (!chosen) {
        auto primary = window.primary_monitor();
        // The outer level is a failed query, the inner one a display without a primary monitor;
        // both end the attempt alike.
        if (!primary || !*primary) {
            QX_LOG(quarrix::Level::Error, LOG_TARGET, "No monitor found!");
            return;
        }
        chosen = **primary;
    }
    if (chosen->name) {
        std::lock_guard lock(previous.mutex);
        if (previous.name == chosen->name) {
            QX_LOG(quarrix::Level::Debug, LOG_TARGET, "Currently on the same monitor");
            return;
        }
    }
    auto size = window.inner_size();
    if (!size) {
        QX_LOG(quarrix::Level::Error, LOG_TARGET, "Failed to get window size: {}", size.error());
        return;
    }
    // A 1920 wide monitor and a 1400 wide window give (1920 - 1400) / 2 = 260 from the monitor's
    // left edge. The difference is signed, so a window wider than the monitor starts left of it.
    const int32_t x = wrapping_add(
        chosen->left,
        wrapping_sub(static_cast<int32_t>(chosen->width), static_cast<int32_t>(size->width)) / 2);
    const int32_t y = wrapping_add(
        chosen->top,
        wrapping_sub(static_cast<int32_t>(chosen->height), static_cast<int32_t>(size->height)) / 2);
    // A refused move does not return: the name is stored all the same, so the next call for this
    // monitor does not try again.
    if (auto moved = window.set_position(x, y); !moved) {
        QX_LOG(quarrix::Level::Error, LOG_TARGET, "Failed to move window: {}", moved.error());
    }
    if (chosen->name) {
        QX_LOG(quarrix::Level::Debug, LOG_TARGET, "Window moved to monitor: {}", *chosen->name);
        std::lock_guard lock(previous.mutex);
        previous.name = chosen->name;
    }
}

}  // namespace vorlix::ui
