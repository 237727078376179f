/*
 * Puts the application's commands, its event stream and the test controls behind the routes of one
 * HTTP server. A request first meets the pre-routing handler, which answers preflights and checks
 * the token, and then its route. `ipc` passes a command to the link plug-ins, the plug-in router
 * or the command handler, and blocks its server thread on a future until the reply comes. Routes
 * are added first, then come `bind_loopback` and `serve`, in that order. The objects handed to the
 * constructor by reference or pointer are not owned and must outlive the bridge.
 */
#include "src/ui/testhost/http_bridge.h"

#include <chrono>
#include <future>

#include <httplib.h>

#include "src/assets/asset_server.h"
#include "src/ui/command_handler.h"
#include "src/ui/link_plugins.h"
#include "src/ui/plugins/event_listeners.h"
#include "src/ui/plugins/plugin_router.h"
#include "src/ui/testhost/event_hub.h"
#include "src/ui/testhost/fake_app.h"
#include "src/ui/testhost/fake_plugin_host.h"

namespace vorlix::ui::testhost {

namespace {

using Json = nlohmann::json;

// Long enough for a body that waits on the index; a reply later than this is a hang.
constexpr auto REPLY_TIMEOUT = std::chrono::seconds(60);
// Where the program's own pages come from, as the plug-ins' permission check sees them.
constexpr std::string_view OWN_ORIGIN = "vorlixapp://localhost";
// Command calls block a server thread until their reply; tests send bursts of them.
constexpr size_t SERVER_THREADS = 48;

void send_json(httplib::Response& response, int status, const std::string& body) {
    response.status = status;
    response.set_content(body, "application/json");
}

void send_failure(httplib::Response& response, int status, std::string_view message) {
    send_json(response, status, nlohmann::ordered_json{{"ok", false}, {"error", message}}.dump());
}

// `result.json` is already JSON text, so it is spliced in; encoding it again would turn it into a
// quoted string. A failed command still gets status 200, and the caller tells by `ok`.
void send_reply(httplib::Response& response, const CommandReply& result) {
    send_json(response, 200,
              std::string(result.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") +
                  result.json + "}");
}

// Gathers the differences over the whole length with no early exit, so the time does not depend on
// where the first mismatch sits. The length check also keeps `given[i]` in range.
bool same_token(std::string_view given, std::string_view token) {
    if (given.size() != token.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return difference == 0;
}

void allow_any_origin(httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", "*");
    // A browser refuses to send a cross-origin request with a custom header that is not listed
    // here, so a new one has to be added.
    response.set_header("Access-Control-Allow-Headers", "Content-Type, X-Vorlix-Token, Vorlix-Cmd");
    response.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
}

// `GET /index.html` passes as a page, while `/__test/state` and every method other than GET do
// not.
bool is_page_request(const httplib::Request& request) {
    return request.method == "GET" && !request.path.starts_with("/__");
}

}  // namespace

HttpBridge::HttpBridge(CommandHandler& handler,
                       FakeApp& app,
                       EventHub& events,
                       PluginSide plugins,
                       std::string token,
                       const assets::AssetTable& pages)
    : handler_(&handler),
      app_(&app),
      events_(&events),
      plugin_side_(plugins),
      token_(std::move(token)),
      server_(std::make_unique<httplib::Server>()),
      pages_(&pages) {
    httplib::Server& server = *server_;
    // The server takes ownership of the pool. An open event stream or a waiting command occupies
    // one of its threads for as long as it lasts.
    server.new_task_queue = [] { return new httplib::ThreadPool(SERVER_THREADS); };
    // Idle keep-alive connections hold a server thread; stop() waits for them.
    server.set_keep_alive_timeout(1);
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            // Set ahead of the token check, since a browser would otherwise hide the 401 from a
            // page of another origin.
            allow_any_origin(response);
            // A browser's preflight carries no token; the request it clears does.
            if (request.method == "OPTIONS") {
                response.status = 204;
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!is_page_request(request) && !authorised(request)) {
                send_failure(response, 401, "missing or wrong token");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    server.Post("/__ipc", [this](const httplib::Request& request, httplib::Response& response) {
        ipc(request, response);
    });
    server.Get("/__events", [this](const httplib::Request&, httplib::Response& response) {
        stream_events(response);
    });
    server.Get("/__test/last_args",
               [this](const httplib::Request& request, httplib::Response& response) {
                   // Held through the dump as well, because `ipc` may replace the entry meanwhile.
                   // A call sent without `args` is stored as null and so reads like a name that
                   // was never called.
                   std::lock_guard lock(last_args_mutex_);
                   auto it = last_args_.find(request.get_param_value("cmd"));
                   send_json(response, 200, it == last_args_.end() ? "null" : it->second.dump());
               });
    server.Get("/__test/state", [this](const httplib::Request&, httplib::Response& response) {
        nlohmann::ordered_json state = app_->state();
        state["desktop"] = plugin_side_.desktop->requests();
        state["listeners"] = plugin_side_.listeners->describe();
        send_json(response, 200, state.dump());
    });
    server.Post(
        "/__test/dialog", [this](const httplib::Request& request, httplib::Response& response) {
            // With exceptions off, malformed text gives a discarded value, which is no object and
            // ends in the 400 below.
            Json body = Json::parse(request.body, nullptr, false);
            std::vector<std::string> open;
            // `confirm` is required; a missing `open` counts as an empty list.
            const bool fits = body.is_object() && body.value("confirm", Json()).is_boolean() &&
                              body.value("open", Json::array()).is_array();
            if (fits) {
                for (const Json& path : body.value("open", Json::array())) {
                    if (!path.is_string()) {
                        // Leaves `open` shorter than the list, which the size check below catches:
                        // `["a", 1]` gives one path against two entries, and the whole request is
                        // refused.
                        break;
                    }
                    open.push_back(path.get<std::string>());
                }
            }
            // `!fits` has to come first, as `value` throws on a body that is no object.
            if (!fits || open.size() != body.value("open", Json::array()).size()) {
                send_failure(response, 400, "expected {\"confirm\": B, \"open\": [PATHS]}");
                return;
            }
            plugin_side_.desktop->script_dialogs(body["confirm"].get<bool>(), std::move(open));
            send_json(response, 200, "null");
        });
    server.Post(
        "/__test/emit", [this](const httplib::Request& request, httplib::Response& response) {
            Json body = Json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.value("event", Json()).is_string()) {
                send_failure(response, 400, "expected {\"event\": NAME, \"payload\": P}");
                return;
            }
            // `dump` without an indent keeps the payload on one line, as the event stream needs; a
            // missing payload is emitted as `null`.
            app_->emit_all(body["event"].get<std::string>(), body.value("payload", Json()).dump());
            send_json(response, 200, "null");
        });
    server.Get("/__test/calls", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(last_args_mutex_);
        send_json(response, 200, Json(calls_).dump());
    });
}

void HttpBridge::serve_page(const httplib::Request& request, httplib::Response& response) const {
    // `target` is the path as sent, query included, whereas `path` is already decoded.
    const auto asset = assets::resolve(*pages_, request.target);
    if (!asset) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    if (asset->content_security_policy) {
        response.set_header("Content-Security-Policy", *asset->content_security_policy);
    }
    response.set_content(asset->body, asset->content_type);
}

// Defined here, where `httplib::Server` is complete; the header only declares it, and `unique_ptr`
// needs the full type to delete it.
HttpBridge::~HttpBridge() = default;

bool HttpBridge::authorised(const httplib::Request& request) const {
    // A header, when present, decides alone: a right `token` parameter does not make up for a
    // wrong header. The parameter serves clients that cannot set headers, such as a browser's
    // `EventSource`.
    if (request.has_header("X-Vorlix-Token")) {
        return same_token(request.get_header_value("X-Vorlix-Token"), token_);
    }
    return request.has_param("token") && same_token(request.get_param_value("token"), token_);
}

// Kept apart from `serve`, which blocks, so that the caller learns the port before serving starts.
int HttpBridge::bind_loopback() {
    return server_->bind_to_any_port("127.0.0.1");
}

void HttpBridge::serve() {
    // Registered last: the routes above and those added since are matched first.
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        serve_page(request, response);
    });
    server_->listen_after_bind();
}

void HttpBridge::stop() {
    server_->stop();
}

void HttpBridge::ipc(const httplib::Request& request, httplib::Response& response) {
    std::string name;
    CallArgs args;
    Json recorded;
    // An exact comparison: the same type followed by parameters takes the JSON branch.
    if (request.get_header_value("Content-Type") == "application/octet-stream") {
        name = request.get_header_value("Vorlix-Cmd");
        args = RawBytes{request.body};
        // Only the size of a raw body is kept: five bytes are recorded as `{"raw_bytes": 5}`.
        recorded = Json{{"raw_bytes", request.body.size()}};
    } else {
        Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.value("cmd", Json()).is_string()) {
            send_failure(response, 400, "expected {\"cmd\": NAME, \"args\": {...}}");
            return;
        }
        name = body["cmd"].get<std::string>();
        recorded = body.value("args", Json());
        // A copy, since `args` is moved away at the dispatch while `recorded` is still needed for
        // the records.
        args = recorded;
        if (plugins_ != nullptr) {
            // A call served here returns before the recording below, so it enters neither `calls_`
            // nor `last_args_`.
            if (const auto served = plugins_->handle(name, recorded)) {
                send_reply(response, *served);
                return;
            }
        }
    }

    {
        // Every call that reaches the bridge, declined ones included.
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started_);
        // Covers this entry alone, so a slow command does not hold up the recording of others. The
        // time is taken before the lock, so two racing calls may stand in the list with `at_ms`
        // slightly out of order.
        std::lock_guard lock(last_args_mutex_);
        calls_.push_back(Json{{"cmd", name}, {"args", recorded}, {"at_ms", at.count()}});
    }
    // Shared with the sender, so that a reply arriving after the timeout still finds its promise.
    auto reply = std::make_shared<std::promise<CommandReply>>();
    std::future<CommandReply> replied = reply->get_future();
    // To be called once at most: a second `set_value` throws.
    ReplySender send = [reply](CommandReply r) { reply->set_value(r); };
    Dispatch dispatch = Dispatch::Taken;
    // Raw bytes hold no `Json`, so they go to the command handler whatever their name. The
    // router's branch leaves `dispatch` at `Taken`.
    if (plugins::PluginRouter::is_plugin_call(name) && std::holds_alternative<Json>(args)) {
        // The host's callers hold its token: they count as the program's own page.
        plugin_side_.router->handle(plugins::PluginCall{name, std::get<Json>(std::move(args)),
                                                        "main", std::string(OWN_ORIGIN),
                                                        std::move(send)});
    } else {
        dispatch = handler_->handle(CommandCall{name, std::move(args), std::move(send)});
    }
    // An unknown command gets status 200 with `ok` false, like a command that failed, and leaves
    // `last_args_` unchanged.
    if (dispatch == Dispatch::Declined) {
        send_failure(response, 200, unknown_command_error(name));
        return;
    }
    {
        // Stored before the wait, so a test can read the arguments while the command still runs,
        // and surely finds them once it has the reply.
        std::lock_guard lock(last_args_mutex_);
        last_args_[name] = std::move(recorded);
    }
    // A timeout gives up this request but does not cancel the command. The local `reply` keeps the
    // promise alive, so a sender dropped without an answer also shows as the full wait and a 504,
    // not as a broken promise.
    if (replied.wait_for(REPLY_TIMEOUT) != std::future_status::ready) {
        send_failure(response, 504, "no reply from `" + name + "`");
        return;
    }
    send_reply(response, replied.get());
}

void HttpBridge::stream_events(httplib::Response& response) {
    // Comes before the first chunk, so the greeting is true by the time the client reads it.
    std::shared_ptr<EventHub::Subscription> subscription = events_->subscribe();
    response.set_header("Cache-Control", "no-store");
    // httplib calls the first lambda repeatedly until it ends the stream or returns false, with
    // `greeted` kept between calls. The second runs once the stream is over, however it ended, and
    // gives up the subscription.
    response.set_chunked_content_provider(
        "text/event-stream",
        [subscription, greeted = false](size_t, httplib::DataSink& sink) mutable {
            if (!greeted) {
                // Tells the client the stream is subscribed: events emitted from now on reach it.
                greeted = true;
                // A line that starts with a colon is a comment in an event stream, so it raises no
                // event at the client.
                static constexpr std::string_view HELLO = ": subscribed\n\n";
                return sink.write(HELLO.data(), HELLO.size());
            }
            if (subscription->closed()) {
                sink.done();
                return true;
            }
            // The short wait brings an idle stream back to check for a closed hub or a departed
            // client about every 200 ms.
            for (const Event& event : subscription->next(200)) {
                // The blank line ends the event. The payload has to be free of line breaks, since
                // a second line would lack its `data:` prefix.
                const std::string frame =
                    "event: " + event.name + "\ndata: " + event.payload_json + "\n\n";
                // A failed write ends the stream, and the rest of this batch is dropped with it.
                if (!sink.write(frame.data(), frame.size())) {
                    return false;
                }
            }
            return sink.is_writable();
        },
        [this, subscription](bool) { events_->unsubscribe(subscription); });
}

}  // namespace vorlix::ui::testhost
