// The application handle of the command benches: no window, events dropped.
#pragma once

#include <string>
#include <string_view>

#include "src/ui/app_handle.h"

namespace bench {

class BenchApp final : public vorlix::ui::AppHandle {
  public:
    std::string package_version() const override { return "0.2.8"; }
    void emit_all(std::string_view, std::string_view) override {}
    void show_main_window() override {}
    bool is_window_visible() override { return false; }
    void copy_to_clipboard(std::string_view) override {}
};

}  // namespace bench
