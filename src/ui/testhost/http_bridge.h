// The test host's transport: the command bridge, the event stream and the fake state over
// HTTP on a loopback port, every request carrying the host's token.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vorlix::ui {
class CommandHandler;
class LinkPlugins;
}  // namespace vorlix::ui
namespace vorlix::ui::plugins {
class EventListeners;
class PluginRouter;
}  // namespace vorlix::ui::plugins

namespace vorlix::assets {
struct AssetTable;
}

namespace vorlix::ui::testhost {

class EventHub;
class FakeApp;
class FakePluginHost;

// The plug-in side: calls named "plugin:..." go to `router`, whose desktop is `desktop`.
struct PluginSide {
    plugins::PluginRouter* router;
    FakePluginHost* desktop;
    plugins::EventListeners* listeners;
};

// Routes:
//   POST /__ipc {"cmd": NAME, "args": {...}}   -> {"ok": true, "value": V} or {"ok": false,
//        "error": TEXT}; with Content-Type application/octet-stream the body is sent to the
//        command NAME of the header Vorlix-Cmd as raw bytes
//   GET  /__events                             -> server-sent events "event: NAME / data: PAYLOAD"
//   GET  /__test/last_args?cmd=NAME            -> the arguments of NAME's last taken call, or null
//   GET  /__test/state                         -> the fake application's state, with the
//        plug-ins' desktop requests ("desktop") and the event subscriptions ("listeners")
//   POST /__test/dialog {"confirm": B, "open": [PATHS]} -> what the dialogs to come answer
//   POST /__test/emit {"event": E, "payload": P} -> emits E to every window
//   GET  /__test/calls                         -> every call received, in order:
//        [{"cmd": NAME, "args": {...}, "at_ms": milliseconds since the host started}]
//   GET  any other path                        -> the packed page or file it resolves to, as
//        the window shell answers it (no token needed: the pages are public)
// The token goes in the header X-Vorlix-Token or the query parameter `token`.
class HttpBridge {
  public:
    HttpBridge(CommandHandler& handler,
               FakeApp& app,
               EventHub& events,
               PluginSide plugins,
               std::string token,
               const assets::AssetTable& pages);
    ~HttpBridge();
    HttpBridge(const HttpBridge&) = delete;
    HttpBridge& operator=(const HttpBridge&) = delete;

    // Page calls of the deep-link and OAuth-listener plug-ins go to `plugins`.
    void set_link_plugins(LinkPlugins* plugins) { plugins_ = plugins; }
    // Adds routes of another part of the host; they pass the same token check. Call before
    // serve().
    void add_routes(const std::function<void(httplib::Server&)>& add) { add(*server_); }

    // Binds a free port of 127.0.0.1; negative when none could be bound.
    int bind_loopback();
    // Serves until stop(); call after bind_loopback.
    void serve();
    void stop();

  private:
    void ipc(const httplib::Request& request, httplib::Response& response);
    void stream_events(httplib::Response& response);
    void serve_page(const httplib::Request& request, httplib::Response& response) const;
    bool authorised(const httplib::Request& request) const;

    CommandHandler* handler_;
    FakeApp* app_;
    EventHub* events_;
    LinkPlugins* plugins_ = nullptr;
    PluginSide plugin_side_;
    std::string token_;
    std::unique_ptr<httplib::Server> server_;
    std::mutex last_args_mutex_;
    const assets::AssetTable* pages_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // Guarded by last_args_mutex_, like last_args_.
    std::map<std::string, nlohmann::json> last_args_;
    std::vector<nlohmann::json> calls_;
};

}  // namespace vorlix::ui::testhost
