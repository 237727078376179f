<<<<<<< HEAD
// Tests only: an application handle with no window behind it and a fixed version.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "src/ui/app_handle.h"

namespace vorlix::testing {

class StubApp final : public ui::AppHandle {
  public:
    explicit StubApp(std::string version = "0.2.8") : version_(std::move(version)) {}
    std::string package_version() const override { return version_; }
    void emit_all(std::string_view, std::string_view) override {}
=======
// Tests only: an application handle that keeps the events sent to the pages, as
// "NAME PAYLOAD" lines, and has no window or clipboard.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "src/ui/app_handle.h"

namespace vorlix::ui::testing {

class EventsApp final : public AppHandle {
  public:
    std::string package_version() const override { return "0.2.8"; }
    void emit_all(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string(event) + " " + std::string(payload));
    }
>>>>>>> tray
    void show_main_window() override {}
    bool is_window_visible() override { return false; }
    void copy_to_clipboard(std::string_view) override {}

<<<<<<< HEAD
  private:
    std::string version_;
};

}  // namespace vorlix::testing
=======
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace vorlix::ui::testing
>>>>>>> tray
