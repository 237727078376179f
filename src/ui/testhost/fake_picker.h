// The test host's Drive picker: it shows nothing, keeps each configuration it was opened
// with, and waits for the message a picker document would post, which a test sends; the
// message passes the same checks as in the picker window. The host also serves a picker
// document over a stub of Google's loader, for a browser test to play the picker window.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/ui/picker/picker_launcher.h"

namespace httplib {
class Server;
}

namespace vorlix::ui::testhost {

// Routes:
//   GET  /__test/picker              -> {"shown": [{appId, appPickerKey, accessToken}...],
//                                        "waiting": B}
//   POST /__test/picker MESSAGE      -> 200 when a waiting picker took the message, 409 when
//                                       none waits
//   GET  /__test/picker/document?Q  -> the picker document for the last configuration,
//                                       loading the stub loader with the same query Q from
//                                       the host it was asked from
//   GET  /__test/picker/api.js?Q    -> the stub loader (src/ui/picker/stub_loader.h); 404
//                                       with fail=script
class FakePicker final : public picker::PickerLauncher {
  public:
    quarrix::Result<picker::PickOutcome, std::string> pick(
        const picker::PickerConfig& config) override;

    void add_routes(httplib::Server& server);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<picker::PickerConfig> shown_;
    bool waiting_ = false;
    std::optional<std::string> message_;
};

}  // namespace vorlix::ui::testhost
