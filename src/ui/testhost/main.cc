// vorlix-testhost: the command handler with fake platform back ends behind a loopback HTTP
// bridge, for tests that drive the commands as the pages do. Prints one JSON line
// {"port": P, "token": T, "home": H} once it serves; stops when its standard input closes or
// on SIGTERM/SIGINT.
//
//   vorlix-testhost [--home DIR] [--top DIR] [--fake-walk FILES[:MS]] [-- ARGS...]
//     --home DIR        HOME for the run; a new temporary folder by default
//     --top DIR         the folder walked after the home folder and watched, in place of "/"
//                       (an empty folder beside the data folder by default); with it, the
//                       rebuilds of `reindex` and the tray are the pipeline's, without it a
//                       fake one that /__test/finish_rebuild ends
//     --fake-walk ...   `start_indexing` starts a walk that finds FILES files in MS ms (1500 by
//                       default) and `walk_metrics` reports it, in place of the pipeline
//     --update-endpoint URL, --update-key KEY, --update-ca FILE, --update-target FILE
//                       the updater's manifest address (none by default: a check fails), the
//                       base64 minisign public key in place of the built-in one, the roots
//                       that the manifest server's certificate is checked against, and the
//                       file an update replaces (HOME/Applications/vorlix by default, never
//                       the host itself)
//     -- ARGS...        the command line the program was launched with, after its own name
//
// The packed pages are served on the same port, as the window shell serves them.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "src/app_context/app_context.h"
#include "src/idx_store/idx_store.h"
#include "src/indexing.h"
#include "src/logging.h"
#include "src/ui/command_handler.h"
#include "src/ui/command_runtime.h"
#include "src/ui/command_table.h"
#include "src/ui/deep_links.h"
#include "src/ui/indexing_commands.h"
#include "src/ui/launch.h"
#include "src/ui/link_plugins.h"
#include "src/ui/plugins/event_listeners.h"
#include "src/ui/plugins/plugin_router.h"
#include "src/ui/plugins/updater_updates.h"
#include "src/ui/test_pipeline.h"
#include "src/ui/testhost/event_hub.h"
#include "src/ui/testhost/fake_app.h"
#include "src/ui/testhost/fake_picker.h"
#include "src/ui/testhost/fake_plugin_host.h"
#include "src/ui/testhost/fake_walk.h"
#include "src/ui/testhost/http_bridge.h"
#include "src/ui/testhost/shell_routes.h"
#include "src/ui/testhost/test_commands.h"
#include "src/walk_exec.h"

namespace {

using namespace vorlix::ui;

std::string random_token() {
    std::random_device device;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        token += fmt::format("{:08x}", device());
    }
    return token;
}

struct Options {
    std::string home;
    std::string top;
    std::optional<testhost::FakeWalk> fake_walk;
    std::vector<std::string> launch{"vorlix"};
    std::string update_endpoint;
    std::string update_key;
    std::string update_ca;
    std::string update_target;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: vorlix-testhost [--home DIR] [--top DIR] [--fake-walk FILES[:MS]] "
                 "[--update-endpoint URL] [--update-key KEY] [--update-ca FILE] "
                 "[--update-target FILE] [-- ARGS...]\n");
    std::exit(2);
}

std::optional<uint64_t> parse_count(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

testhost::FakeWalk parse_fake_walk(std::string_view text) {
    testhost::FakeWalk walk;
    const size_t colon = text.find(':');
    const auto files = parse_count(text.substr(0, colon));
    const auto duration = colon == std::string_view::npos ? std::optional(walk.duration_ms)
                                                          : parse_count(text.substr(colon + 1));
    if (!files || !duration) {
        usage();
    }
    walk.files = *files;
    walk.duration_ms = *duration;
    return walk;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--home" && i + 1 < argc) {
            options.home = argv[++i];
        } else if (arg == "--top" && i + 1 < argc) {
            options.top = argv[++i];
        } else if (arg == "--fake-walk" && i + 1 < argc) {
            options.fake_walk = parse_fake_walk(argv[++i]);
        } else if (arg == "--update-endpoint" && i + 1 < argc) {
            options.update_endpoint = argv[++i];
        } else if (arg == "--update-key" && i + 1 < argc) {
            options.update_key = argv[++i];
        } else if (arg == "--update-ca" && i + 1 < argc) {
            options.update_ca = argv[++i];
        } else if (arg == "--update-target" && i + 1 < argc) {
            options.update_target = argv[++i];
        } else if (arg == "--") {
            options.launch.insert(options.launch.end(), argv + i + 1, argv + argc);
            break;
        } else {
            usage();
        }
    }
    return options;
}

// Replaces the entries of the same name, keeping the table's order; adds the others.
void override_commands(std::vector<CommandEntry>& table, std::vector<CommandEntry> entries) {
    for (CommandEntry& entry : entries) {
        auto same = std::find_if(table.begin(), table.end(),
                                 [&](const CommandEntry& e) { return e.name == entry.name; });
        if (same != table.end()) {
            *same = std::move(entry);
        } else {
            table.push_back(std::move(entry));
        }
    }
}

// HOME is set before any thread starts: the data folder is read from it at every use.
std::string prepare_home(std::string home) {
    if (home.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorlix-home-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("vorlix-testhost: mkdtemp");
            std::exit(1);
        }
        home = pattern;
    }
    setenv("HOME", home.c_str(), 1);
    return home;
}

// The real updater, kept away from the release server and from the host's own executable.
vorlix::updater::UpdaterConfig updater_config(const vorlix::app_context::AppContext& context,
                                              const Options& options,
                                              const std::string& home) {
    vorlix::updater::UpdaterConfig config = vorlix::updater::config_from_context(context);
    config.endpoints.clear();
    if (!options.update_endpoint.empty()) {
        config.endpoints.push_back(options.update_endpoint);
    }
    if (!options.update_key.empty()) {
        config.public_key = options.update_key;
    }
    config.ca_file = options.update_ca;
    config.install_target =
        options.update_target.empty() ? home + "/Applications/vorlix" : options.update_target;
    config.timeout_seconds = 10;
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    set_launch_args(options.launch);
    const std::string home = prepare_home(options.home);
    if (auto logging = vorlix::utils::init_log(); !logging) {
        std::fprintf(stderr, "vorlix-testhost: %s\n", logging.error().c_str());
        return 1;
    }

    // Every thread started from here on inherits the mask, so the signals reach only sigwait.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    test_pipeline::point_pipeline_at(options.top, home);

    std::vector<CommandEntry> table(command_table().begin(), command_table().end());
    override_commands(table, testhost::test_commands());
    if (options.fake_walk) {
        override_commands(table, testhost::fake_walk_commands(*options.fake_walk));
    }
    const vorlix::app_context::AppContext context = vorlix::app_context::create_app_context();
    testhost::EventHub events;
    testhost::FakeApp app(events);
    CommandRuntime runtime;
    CommandHandler handler(table, runtime, app);
    testhost::FakePluginHost desktop;
    plugins::EventListeners listeners;
    plugins::UpdaterUpdates updates(updater_config(context, options, home));
    plugins::UpdateCalls update_calls(updates);
    plugins::PluginRouter router(context.permissions, "vorlixapp://localhost", desktop, app,
                                 listeners, runtime, &update_calls);
    testhost::FakePicker picker;
    router.set_picker(&picker);
    const std::string token = random_token();
    testhost::HttpBridge bridge(handler, app, events, {&router, &desktop, &listeners}, token,
                                *context.assets);
    deep_links().set_current(deep_link_urls(launch_args()));
    LinkPlugins plugins(app);
    bridge.set_link_plugins(&plugins);
    testhost::ShellRoutes shell_routes(app, runtime);
    bridge.add_routes([&](httplib::Server& server) { shell_routes.add_to(server); });
    bridge.add_routes([&](httplib::Server& server) { picker.add_routes(server); });
    // Over a given tree the rebuilds are the pipeline's; otherwise the tray tests' fake one.
    if (!options.top.empty()) {
        indexing_commands::install_rebuild();
    }

    const int port = bridge.bind_loopback();
    if (port < 0) {
        std::fprintf(stderr, "vorlix-testhost: no loopback port could be bound\n");
        return 1;
    }
    std::thread server([&] { bridge.serve(); });

    std::thread([] {
        char buffer[256];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        kill(getpid(), SIGTERM);
    }).detach();

    const std::string ready =
        nlohmann::ordered_json{{"port", port}, {"token", token}, {"home", home}}.dump() + "\n";
    std::fwrite(ready.data(), 1, ready.size(), stdout);
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    // The streams end first: each holds a server thread that stop() waits for.
    events.close();
    bridge.stop();
    server.join();
    return 0;
}
