// vorlix-asset-host: serves the packed pages on a loopback port the way the window shell does,
// with a bridge endpoint that answers what the permission set decides. For browser tests; it
// runs no command. Prints "port N" once it listens.
#include <iostream>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "src/app_context/app_context.h"
#include "src/app_context/permissions.h"
#include "src/assets/asset_server.h"

int main() {
    using namespace vorlix;
    const app_context::AppContext context = app_context::create_app_context();
    httplib::Server server;
    std::string own_origin;

    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        const auto asset = assets::resolve(*context.assets, request.target);
        if (!asset) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        if (asset->content_security_policy) {
            response.set_header("Content-Security-Policy", *asset->content_security_policy);
        }
        response.set_content(asset->body, asset->content_type);
    });
    // POST /bridge/<command>, body {"window": label, "args": {...}}; the page's origin is the
    // browser's Origin header, which a page cannot set itself.
    server.Post(R"(/bridge/(.+))", [&](const httplib::Request& request,
                                       httplib::Response& response) {
        const std::string command = request.matches[1];
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        const std::string window =
            body.is_object() && body.contains("window") && body["window"].is_string()
                ? body["window"].get<std::string>()
                : "main";
        const nlohmann::json args =
            body.is_object() && body.contains("args") ? body["args"] : nlohmann::json::object();
        const std::string origin = request.get_header_value("Origin");
        const auto verdict = app_context::check_command(
            context.permissions, command, app_context::Caller{window, origin, own_origin}, args);
        if (verdict) {
            response.set_content(nlohmann::json{{"ok", true}}.dump(), "application/json");
        } else {
            response.status = 403;
            response.set_content(nlohmann::json{{"error", verdict.error()}}.dump(),
                                 "application/json");
        }
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "vorlix-asset-host: cannot listen\n";
        return 1;
    }
    own_origin = "http://127.0.0.1:" + std::to_string(port);
    std::cout << "port " << port << std::endl;
    server.listen_after_bind();
    return 0;
}
