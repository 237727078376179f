// The cost per path of the two exclusion tests over the default patterns: the settings' test
// that the watcher runs for every event (it compiles the patterns at each call), and the
// walk's prune set compiled once from the same patterns as written.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/glob.h"
#include "src/user_setting.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t PATH_COUNT = 100'000;
constexpr int ROUNDS = 5;

// Paths shaped like a home folder's: mostly ordinary files a few folders deep, with a few
// percent inside folders the defaults exclude.
std::vector<std::string> make_paths() {
    std::mt19937_64 rng(7);
    const std::vector<std::string> folders = {"Documents",
                                              "Desktop",
                                              "Downloads",
                                              "Pictures/2024",
                                              "src/github.com/ann/vorlix",
                                              "Music/iTunes",
                                              "project/src/components",
                                              "work/reports/q3",
                                              "Movies",
                                              "notes"};
    const std::vector<std::string> excluded = {
        "project/node_modules/lodash", ".git/objects/ab", "Library/Caches/com.apple.Safari",
        "go/pkg/mod/golang.org/x/net@v0.1.0", "AppData/Roaming/Code"};
    const std::vector<std::string> names = {"report.pdf", "index.js",  "main.rs",   "photo.jpg",
                                            "notes.txt",  "data.xlsx", "README.md", "a.out"};
    std::vector<std::string> paths;
    paths.reserve(PATH_COUNT);
    for (size_t i = 0; i < PATH_COUNT; ++i) {
        const bool excluded_folder = rng() % 100 < 3;
        const std::string& folder =
            excluded_folder ? excluded[rng() % excluded.size()] : folders[rng() % folders.size()];
        paths.push_back(fmt::format("/Users/ann/{}/{}{}/{}", folder, "sub", rng() % 50,
                                    names[rng() % names.size()]));
    }
    return paths;
}

// The best of several rounds, in nanoseconds per path, and the number of paths matched.
template <class Test>
std::pair<double, size_t> measure(const std::vector<std::string>& paths, Test test) {
    double best = 1e300;
    size_t matched = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        size_t count = 0;
        const Clock::time_point start = Clock::now();
        for (const std::string& path : paths) {
            count += test(path) ? 1 : 0;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, seconds * 1e9 / static_cast<double>(paths.size()));
        matched = count;
    }
    return {best, matched};
}

}  // namespace

int main() {
    using vorlix::user_setting::UserSetting;
    const std::vector<std::string> paths = make_paths();
    const UserSetting setting;
    const vorlix::glob::GlobSet prune_set =
        vorlix::glob::GlobSet::compile_valid(setting.exclude_index_path);

    const auto [test_ns, test_matched] =
        measure(paths, [&](const std::string& path) { return setting.should_exclude_path(path); });
    const auto [set_ns, set_matched] =
        measure(paths, [&](const std::string& path) { return prune_set.is_match(path); });

    fmt::print("{} paths, {} default patterns, best of {} rounds\n", paths.size(),
               setting.exclude_index_path.size(), ROUNDS);
    fmt::print("{:<34} {:>10} {:>10} {:>9}\n", "", "ns/path", "goal ns", "matched");
    fmt::print("{:<34} {:>10.1f} {:>10} {:>9}\n", "should_exclude_path (compiles)", test_ns, 3000,
               test_matched);
    fmt::print("{:<34} {:>10.1f} {:>10} {:>9}\n", "prune set (compiled once)", set_ns, 200,
               set_matched);
    return 0;
}
