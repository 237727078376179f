// Tests only: an application handle with no window or clipboard behind it and a fixed version,
// which keeps the events sent to the pages as "NAME PAYLOAD" lines.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/ui/app_handle.h"

namespace vorlix::testing {

class StubApp final : public ui::AppHandle {
  public:
    explicit StubApp(std::string version = "0.2.8") : version_(std::move(version)) {}
    std::string package_version() const override { return version_; }
    void emit_all(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string(event) + " " + std::string(payload));
    }
    void show_main_window() override {}
    bool is_window_visible() override { return false; }
    void copy_to_clipboard(std::string_view) override {}

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    std::string version_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace vorlix::testing
