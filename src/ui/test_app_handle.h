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
    void show_main_window() override {}
    bool is_window_visible() override { return false; }
    void copy_to_clipboard(std::string_view) override {}

  private:
    std::string version_;
};

}  // namespace vorlix::testing
