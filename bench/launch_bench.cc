// Time a later launch takes to hand over to the running instance (connect, send, confirmed),
// and an OAuth listener's start, one redirect answered, and cancel. Prints p50 and p99 of
// each over 200 rounds. HOME is a new temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "src/ui/oauth_listener.h"
#include "src/ui/single_instance.h"
#include "src/ui/test_app_handle.h"

namespace {

using namespace vorlix::ui;
using Clock = std::chrono::steady_clock;
constexpr int ROUNDS = 200;

// Sorts the caller's vector in place, and the vector must not be empty. With 200 values, p50 is
// the element at index 100 and p99 the one at index 198.
void report(const char* what, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    fmt::print("{:<44} p50 {:8.1f} us   p99 {:8.1f} us\n", what, micros[micros.size() / 2],
               micros[micros.size() * 99 / 100]);
}

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main() {
    // An array rather than a pointer to a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/vorlix-launch-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::string data_dir = std::string(pattern) + "/data";
    // Must come before the first claim, so that the run does not depend on the session's own
    // runtime folder.
    unsetenv("XDG_RUNTIME_DIR");

    // A claim ends in one of three ways: an error, a null pointer when another instance holds the
    // folder, or the instance itself. Only the last lets the bench go on.
    auto first = SingleInstance::claim(data_dir, {{"vorlix"}, "/"});
    if (!first || *first == nullptr) {
        fmt::print(stderr, "cannot claim: {}\n", first ? "held" : first.error());
        return 1;
    }
    (*first)->listen([](SecondLaunch) {});
    std::vector<double> handover;
    for (int i = 0; i < ROUNDS; ++i) {
        const auto start = Clock::now();
        auto second =
            SingleInstance::claim(data_dir, {{"vorlix", "vorlix://oauth/callback?code=c"}, "/"});
        // Recorded before the result is checked, so the check stays out of the time.
        handover.push_back(since(start));
        // Here the null pointer is the success: the running instance took the launch over. A
        // non-null one would mean a second instance had started.
        if (!second || *second != nullptr) {
            fmt::print(stderr, "the launch was not handed over\n");
            return 1;
        }
    }
    report("second launch handed over", handover);

    vorlix::testing::StubApp app;
    // Declared after app, so it is destroyed first and its reference stays valid.
    OAuthListeners listeners(app);
    std::vector<double> round_trip;
    for (int i = 0; i < ROUNDS; ++i) {
        const auto start = Clock::now();
        auto port = listeners.start({}, std::nullopt);
        if (!port) {
            fmt::print(stderr, "{}\n", port.error());
            return 1;
        }
        httplib::Client client("127.0.0.1", *port);
        auto answer = client.Get("/?code=c&state=s");
        // The conditions run from left to right, so cancel is called only after a 200 answer, and
        // its time is part of the round trip.
        if (!answer || answer->status != 200 || !listeners.cancel(*port)) {
            fmt::print(stderr, "the listener did not answer\n");
            return 1;
        }
        round_trip.push_back(since(start));
    }
    report("OAuth listener start, one redirect, cancel", round_trip);
    // Destroys the instance held inside the result while its data folder still exists; the folder
    // is removed afterwards.
    first->reset();
    std::filesystem::remove_all(pattern);
}
