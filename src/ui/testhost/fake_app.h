// The application handle of the test host: no windows, events to the event streams, and a
// record of what the commands asked of it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/ui/app_handle.h"
#include "src/ui/testhost/event_hub.h"
#include "src/ui/window_control.h"

namespace vorlix::ui::testhost {

class FakeApp final : public AppHandle, public WindowControl {
  public:
    explicit FakeApp(EventHub& events) : events_(&events) {}

    std::string package_version() const override;
    void emit_all(std::string_view event, std::string_view payload_json) override;
    // Kept in memory: a test run never touches the user's keyring.
    platform::credentials::CredentialStore& credential_store() override { return credentials_; }
    // No window: it counts as shown once asked to be; the clipboard is kept here.
    void show_main_window() override;
    bool is_window_visible() override;
    void copy_to_clipboard(std::string_view text) override;
    // The window as a flag pair (visible, focused) and a count of moves to the pointer's
    // monitor.
    void show_and_focus_main_window() override;
    void toggle_window_visibility() override;
    void show_and_focus_in_place() override;

    // What the tests may read: the events emitted so far, in order.
    nlohmann::ordered_json state() const;

  private:
    EventHub* events_;
    platform::credentials::MemoryCredentialStore credentials_;
    mutable std::mutex mutex_;
    std::vector<Event> emitted_;
    bool visible_ = false;
    bool focused_ = false;
    int moves_ = 0;
    std::string clipboard_;
};

}  // namespace vorlix::ui::testhost
