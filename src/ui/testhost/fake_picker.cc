/*
 * Plays a file picker between two threads: `pick` puts its configuration on record and blocks, and
 * a POST to /__test/picker hands over the message that wakes it. `waiting_` and `message_`, both
 * under `mutex_`, carry that handshake for one picker at a time. The document and loader routes
 * stay outside it.
 */
#include "src/ui/testhost/fake_picker.h"

#include <chrono>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "src/ui/picker/stub_loader.h"

namespace vorlix::ui::testhost {

namespace {

using Json = nlohmann::ordered_json;

// A test that opened the picker answers it well within this.
constexpr auto ANSWER_WAIT = std::chrono::seconds(20);

Json config_json(const picker::PickerConfig& config) {
    return {{"appId", config.app_id},
            {"appPickerKey", config.developer_key},
            {"accessToken", config.access_token}};
}

}  // namespace

quarrix::Result<picker::PickOutcome, std::string> FakePicker::pick(
    const picker::PickerConfig& config) {
    std::unique_lock lock(mutex_);
    // A second call fails at once instead of queueing, as the single `message_` slot can serve one
    // waiter.
    if (waiting_) {
        return quarrix::Err{std::string("the file picker is already open")};
    }
    shown_.push_back(config);
    waiting_ = true;
    // The slot must be empty during the wait: the predicate and the POST route both read a filled
    // one as answered.
    message_.reset();
    changed_.notify_all();
    const bool answered =
        changed_.wait_for(lock, ANSWER_WAIT, [&] { return message_.has_value(); });
    // Cleared after a timeout too, with the lock held again, so a late POST gets 409 and the next
    // `pick` can start.
    waiting_ = false;
    if (!answered) {
        return quarrix::Err{std::string("the test gave the picker no answer")};
    }
    return picker::read_picker_message(*std::exchange(message_, std::nullopt));
}

void FakePicker::add_routes(httplib::Server& server) {
    server.Get("/__test/picker", [this](const httplib::Request&, httplib::Response& response) {
        Json shown = Json::array();
        std::lock_guard lock(mutex_);
        for (const picker::PickerConfig& config : shown_) {
            shown.push_back(config_json(config));
        }
        response.set_content(Json{{"shown", shown}, {"waiting", waiting_}}.dump(),
                             "application/json");
    });
    server.Post("/__test/picker",
                [this](const httplib::Request& request, httplib::Response& response) {
                    std::lock_guard lock(mutex_);
                    // A filled slot means the waiter has not yet woken to collect it; a second
                    // POST in that gap gets 409 rather than overwriting the first answer.
                    if (!waiting_ || message_) {
                        response.status = 409;
                        return;
                    }
                    message_ = request.body;
                    changed_.notify_all();
                    response.set_content("null", "application/json");
                });
    server.Get("/__test/picker/document", [this](const httplib::Request& request,
                                                 httplib::Response& response) {
        picker::PickerConfig config;
        {
            // Copied under the lock, so the document is built without it; before the first `pick`
            // a default configuration is used.
            std::lock_guard lock(mutex_);
            if (!shown_.empty()) {
                config = shown_.back();
            }
        }
        // The loader is asked with the document's own query.
        const std::string host = "http://" + request.get_header_value("Host");
        // The query is passed on with its question mark: `document?fail=script` yields
        // `api.js?fail=script`, which the route below answers with 404.
        const size_t query = request.target.find('?');
        const std::string loader = host + "/__test/picker/api.js" +
                                   (query == std::string::npos ? "" : request.target.substr(query));
        response.set_content(picker::picker_document(config, loader, host),
                             "text/html; charset=utf-8");
    });
    server.Get("/__test/picker/api.js",
               [](const httplib::Request& request, httplib::Response& response) {
                   if (request.get_param_value("fail") == "script") {
                       response.status = 404;
                       return;
                   }
                   response.set_content(std::string(picker::STUB_LOADER), "text/javascript");
               });
}

}  // namespace vorlix::ui::testhost
