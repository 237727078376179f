// vorlix-testhost: the command handler with fake platform back ends behind a loopback HTTP
// bridge, for tests that drive the commands as the pages do. Prints one JSON line
// {"port": P, "token": T, "home": H} once it serves; stops when its standard input closes or
// on SIGTERM/SIGINT.
//
//   vorlix-testhost [--home DIR]   HOME for the run; a new temporary folder by default
#include <cstdio>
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

#include "src/logging.h"
#include "src/ui/command_handler.h"
#include "src/ui/command_runtime.h"
#include "src/ui/command_table.h"
#include "src/ui/testhost/event_hub.h"
#include "src/ui/testhost/fake_app.h"
#include "src/ui/testhost/http_bridge.h"
#include "src/ui/testhost/test_commands.h"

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

// HOME is set before any thread starts: the data folder is read from it at every use.
std::string prepare_home(int argc, char** argv) {
    std::string home;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--home" && i + 1 < argc) {
            home = argv[++i];
        } else {
            std::fprintf(stderr, "usage: vorlix-testhost [--home DIR]\n");
            std::exit(2);
        }
    }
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

}  // namespace

int main(int argc, char** argv) {
    const std::string home = prepare_home(argc, argv);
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

    std::vector<CommandEntry> table(command_table().begin(), command_table().end());
    for (CommandEntry& entry : testhost::test_commands()) {
        table.push_back(std::move(entry));
    }
    testhost::EventHub events;
    testhost::FakeApp app(events);
    CommandRuntime runtime;
    CommandHandler handler(table, runtime, app);
    const std::string token = random_token();
    testhost::HttpBridge bridge(handler, app, events, token);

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
