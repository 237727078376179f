// The test host's desktop for the plug-ins: every request is recorded, dialogs answer what a
// test set through /__test/dialog, and exit and restart leave the host running.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/ui/plugins/plugin_host.h"

namespace vorlix::ui::testhost {

class FakePluginHost final : public plugins::PluginHost {
  public:
    void open_path(const std::string& path) override;
    void open_url(const std::string& url) override;
    void reveal_item_in_dir(const std::string& path) override;
    bool confirm(const plugins::ConfirmRequest& request) override;
    std::vector<std::string> open(const plugins::OpenRequest& request) override;
    void exit(int code) override;
    quarrix::Result<void, std::string> restart() override;
    quarrix::Result<void, std::string> start_dragging(const std::string& window) override;
    quarrix::Result<void, std::string> toggle_maximize(const std::string& window) override;

    // The answers of the dialogs to come: accept or decline, and the chosen paths (none is a
    // cancelled picker).
    void script_dialogs(bool confirm, std::vector<std::string> open);
    // Each request as {"op": NAME, ...its arguments}, in order.
    nlohmann::ordered_json requests() const;

  private:
    void record(nlohmann::ordered_json request);

    mutable std::mutex mutex_;
    nlohmann::ordered_json requests_ = nlohmann::ordered_json::array();
    bool confirm_answer_ = false;
    std::vector<std::string> open_answer_;
};

}  // namespace vorlix::ui::testhost
