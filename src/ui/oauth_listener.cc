#include "src/ui/oauth_listener.h"

#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include "src/ui/app_handle.h"

namespace vorlix::ui {

namespace {

constexpr std::string_view LOOPBACK = "127.0.0.1";
constexpr std::string_view DEFAULT_PAGE =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vorlix</title></head>"
    "<body>You can close this page and return to Vorlix.</body></html>";

// Without SO_REUSEPORT, which the library sets by default: with it a second listener of
// this user could bind the same port and take the redirect meant for the first.
void reuse_address_only(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

struct OAuthListeners::Listener {
    httplib::Server server;
    std::thread thread;

    ~Listener() {
        server.stop();
        if (thread.joinable()) {
            thread.join();
        }
    }
};

OAuthListeners::OAuthListeners(AppHandle& app) : app_(&app) {}

OAuthListeners::~OAuthListeners() = default;

quarrix::Result<uint16_t, std::string> OAuthListeners::start(std::span<const uint16_t> ports,
                                                             std::optional<std::string> response) {
    auto listener = std::make_unique<Listener>();
    httplib::Server& server = listener->server;
    server.set_socket_options(reuse_address_only);
    // A browser sends a redirect and perhaps a favicon request: the library's default of a
    // thread per core would be started and joined for every sign-in.
    server.new_task_queue = [] { return new httplib::ThreadPool(2); };
    // One request per connection and short waits: cancelling waits for the open
    // connections, and a browser's idle pre-connection must not hold it up for long.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(1, 0);
    uint16_t bound = 0;
    if (ports.empty()) {
        const int any = server.bind_to_any_port(std::string(LOOPBACK));
        if (any > 0) {
            bound = static_cast<uint16_t>(any);
        }
    }
    for (const uint16_t port : ports) {
        if (port != 0 && server.bind_to_port(std::string(LOOPBACK), port)) {
            bound = port;
            break;
        }
    }
    if (bound == 0) {
        return quarrix::Err{std::string("no port of the list could be bound on 127.0.0.1")};
    }
    const std::string page = response.value_or(std::string(DEFAULT_PAGE));
    // The address is rebuilt from the port this listener holds, not from the request's Host
    // header, which any page could set.
    const std::string origin = fmt::format("http://{}:{}", LOOPBACK, bound);
    server.set_error_handler([page](const httplib::Request&, httplib::Response& answer) {
        answer.status = 200;
        answer.set_content(page, "text/html; charset=utf-8");
    });
    const auto redirected = [this, page, origin](const httplib::Request& request,
                                                 httplib::Response& answer) {
        answer.set_content(page, "text/html; charset=utf-8");
        const std::string url = origin + request.target;
        app_->emit_all(
            OAUTH_URL_EVENT,
            nlohmann::json(url).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    };
    server.Get(".*", redirected);
    server.Post(".*", redirected);
    listener->thread = std::thread([&server] { server.listen_after_bind(); });
    // A stop() before the server loop has started is lost, and cancelling would then wait
    // for ever: start() returns only once the loop runs.
    while (!server.is_running()) {
        std::this_thread::yield();
    }

    std::lock_guard lock(mutex_);
    // A port is held by at most one listener, so it cannot already be in the map.
    running_[bound] = std::move(listener);
    return bound;
}

quarrix::Result<void, std::string> OAuthListeners::cancel(uint16_t port) {
    std::unique_ptr<Listener> stopped;
    {
        std::lock_guard lock(mutex_);
        auto it = running_.find(port);
        if (it == running_.end()) {
            return quarrix::Err{fmt::format("no listener on port {}", port)};
        }
        stopped = std::move(it->second);
        running_.erase(it);
    }
    // Stopped outside the lock: the server thread may be emitting.
    stopped.reset();
    return {};
}

}  // namespace vorlix::ui
