// The ways the tray, a second launch and the reopen event bring the main window back. They
// differ on purpose: only the full way moves the window to the pointer's monitor.
#pragma once

namespace vorlix::ui {

// Callable from any thread; the shell carries the window operations out on the main thread.
// Every operation is a no-op when the main window is absent, and ignores failures.
class WindowControl {
  public:
    WindowControl() = default;
    virtual ~WindowControl() = default;
    WindowControl(const WindowControl&) = delete;
    WindowControl& operator=(const WindowControl&) = delete;

    // Moved to the pointer's monitor, shown, focused, unminimised; logs the Info line.
    virtual void show_and_focus_main_window() = 0;
    // Hidden when visible (a failed query counts as hidden), else shown and focused; never
    // moved or unminimised; logs nothing.
    virtual void toggle_window_visibility() = 0;
    // Shown and focused where it is: not moved, not unminimised.
    virtual void show_and_focus_in_place() = 0;
};

}  // namespace vorlix::ui
