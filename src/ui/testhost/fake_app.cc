/*
 * Keeps the window, clipboard and emitted events of a test run as plain fields under one mutex, so
 * `state` can read them as a single snapshot while commands change them. An emitted event takes
 * two steps: into the record first, then on to the hub for the open streams.
 */
#include "src/ui/testhost/fake_app.h"

#include "src/ui/package_identity.h"

namespace vorlix::ui::testhost {

std::string FakeApp::package_version() const {
    return std::string(PACKAGE_VERSION);
}

void FakeApp::emit_all(std::string_view event, std::string_view payload_json) {
    Event emitted{std::string(event), std::string(payload_json)};
    {
        // Released before the publish, so no hub work runs while this lock is held.
        std::lock_guard lock(mutex_);
        emitted_.push_back(emitted);
    }
    events_->publish(std::move(emitted));
}

void FakeApp::show_main_window() {
    std::lock_guard lock(mutex_);
    // `show_and_focus_in_place` sets the same flags but leaves this count alone.
    ++moves_;
    visible_ = true;
    focused_ = true;
}

void FakeApp::show_and_focus_main_window() {
    show_main_window();
}

void FakeApp::toggle_window_visibility() {
    std::lock_guard lock(mutex_);
    visible_ = !visible_;
    focused_ = visible_;
}

void FakeApp::show_and_focus_in_place() {
    std::lock_guard lock(mutex_);
    visible_ = true;
    focused_ = true;
}

bool FakeApp::is_window_visible() {
    std::lock_guard lock(mutex_);
    return visible_;
}

void FakeApp::copy_to_clipboard(std::string_view text) {
    std::lock_guard lock(mutex_);
    clipboard_ = text;
}

nlohmann::ordered_json FakeApp::state() const {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    for (const Event& event : emitted_) {
        // The payload goes out as a string of JSON text, not a nested value.
        events.push_back({{"event", event.name}, {"payload", event.payload_json}});
    }
    return {{"events", std::move(events)},
            {"visible", visible_},
            {"clipboard", clipboard_},
            {"focused", focused_},
            {"moves", moves_}};
}

}  // namespace vorlix::ui::testhost
