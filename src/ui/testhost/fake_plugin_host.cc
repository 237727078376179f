/*
 * Turns each desktop request into a JSON object on one list and answers dialogs from values set
 * beforehand. Requests go through `record`, which takes `mutex_` itself, and the scripted answers
 * sit under the same mutex. Exit, restart and the window calls do nothing beyond being recorded.
 */
#include "src/ui/testhost/fake_plugin_host.h"

namespace vorlix::ui::testhost {

using Json = nlohmann::ordered_json;

// Callers must not hold `mutex_`, which is not recursive.
void FakePluginHost::record(Json request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

void FakePluginHost::open_path(const std::string& path) {
    record({{"op", "open_path"}, {"path", path}});
}

void FakePluginHost::open_url(const std::string& url) {
    record({{"op", "open_url"}, {"url", url}});
}

void FakePluginHost::reveal_item_in_dir(const std::string& path) {
    record({{"op", "reveal_item_in_dir"}, {"path", path}});
}

bool FakePluginHost::confirm(const plugins::ConfirmRequest& request) {
    record({{"op", "confirm"},
            {"message", request.message},
            {"title", request.title},
            {"kind", request.kind},
            {"okButtonLabel", request.ok_label},
            {"cancelButtonLabel", request.cancel_label},
            {"okOnly", request.ok_only}});
    // Locked afresh because `record` has released the mutex; a `script_dialogs` call that lands in
    // between decides this answer. Until the first script the answer is a decline.
    std::lock_guard lock(mutex_);
    return confirm_answer_;
}

std::vector<std::string> FakePluginHost::open(const plugins::OpenRequest& request) {
    record({{"op", "open"},
            {"directory", request.directory},
            {"multiple", request.multiple},
            {"title", request.title},
            {"defaultPath", request.default_path}});
    std::lock_guard lock(mutex_);
    // Returned as a copy, so the same paths answer later dialogs too.
    return open_answer_;
}

void FakePluginHost::exit(int code) {
    record({{"op", "exit"}, {"code", code}});
}

quarrix::Result<void, std::string> FakePluginHost::restart() {
    record({{"op", "restart"}});
    return {};
}

quarrix::Result<void, std::string> FakePluginHost::start_dragging(const std::string& window) {
    record({{"op", "start_dragging"}, {"window", window}});
    return {};
}

quarrix::Result<void, std::string> FakePluginHost::toggle_maximize(const std::string& window) {
    record({{"op", "toggle_maximize"}, {"window", window}});
    return {};
}

// The answers are not a queue: they stand for any number of dialogs until the next call replaces
// both.
void FakePluginHost::script_dialogs(bool confirm, std::vector<std::string> open) {
    std::lock_guard lock(mutex_);
    confirm_answer_ = confirm;
    open_answer_ = std::move(open);
}

Json FakePluginHost::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace vorlix::ui::testhost
