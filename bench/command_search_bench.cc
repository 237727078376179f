// The search page's call at each keystroke of a typed word, through the command handler
// (arguments decoded, the store searched, the reply encoded) beside the same search called on
// the store directly, over an index of generated names. Prints p50 and p99 of both per
// keystroke, and the handler's share.
//   command_search_bench [--records N] [--repeat N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/idx_store/idx_store.h"
#include "src/ui/command_handler.h"
#include "src/ui/command_runtime.h"
#include "src/ui/command_table.h"
#include "src/utils.h"

#include "bench/bench_app.h"
#include "bench/command_calls.h"

namespace {

using namespace vorlix::ui;
using bench::Clock;
using bench::ms_since;
using bench::percentile;
using vorlix::idx_store::FileEntry;
using vorlix::idx_store::IdxStore;

// The loop in main types this word one letter at a time, so its six letters give six keystrokes
// from "c" to "config", and two filter settings each make twelve rows of output.
constexpr std::string_view WORD = "config";

// Names of a source tree: one in 50 holds the word, the others a spread of ordinary words.
// The files exist, since a search drops rows whose file is gone.
std::vector<FileEntry> make_tree(const std::string& root, size_t records) {
    static const char* words[] = {"main",  "util", "reader", "writer", "index",  "query",
                                  "store", "page", "test",   "build",  "report", "notes"};
    static const char* exts[] = {"cc", "h", "json", "md", "txt", "pdf"};
    std::vector<FileEntry> entries;
    // One folder per 1,000 records and at least one: 100,000 records give 100 folders, 500 give
    // one. The lower bound also keeps i % folders below from dividing by zero.
    const size_t folders = std::max<size_t>(1, records / 1000);
    for (size_t f = 0; f < folders; ++f) {
        std::filesystem::create_directories(fmt::format("{}/d{}", root, f));
    }
    for (size_t i = 0; i < records; ++i) {
        const std::string ext = exts[i % 6];
        // The number at the end keeps the names distinct. For example, i = 50 gives config_50.json
        // and i = 13 gives util_util_13.h. Multiples of 50 leave 0, 2 or 4 modulo 6, so names with
        // the word end in cc, json or txt.
        const std::string stem =
            i % 50 == 0 ? fmt::format("{}_{}", WORD, i)
                        : fmt::format("{}_{}_{}", words[i % 12], words[(i / 12) % 12], i);
        const std::string name = stem + "." + ext;
        const std::string path = fmt::format("{}/d{}/{}", root, i % folders, name);
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file != nullptr) {
            std::fclose(file);
        }
        entries.push_back({name, path, false, ext});
    }
    return entries;
}

// The JSON form of the search that direct_ms makes. Page, extensions and size limit must stay
// equal in the two functions, or the printed columns would compare different work.
nlohmann::json page_args(std::string_view kw, bool filtered) {
    nlohmann::json args = {{"kw", kw}, {"pageNo", 1}, {"pageSize", 20}};
    if (filtered) {
        args["extOpt"] = "json md";
        args["excludeExtOpt"] = "tmp";
        args["sizeMax"] = 1 << 20;
    }
    return args;
}

// The time covers building the string and optional arguments as well as the search. The result is
// destroyed after the clock is read, so freeing its rows is not counted.
double direct_ms(IdxStore& store, std::string_view kw, bool filtered) {
    const Clock::time_point start = Clock::now();
    auto result = store.search_with_filter_paginated(
        std::string(kw), 1, 20, std::nullopt,
        filtered ? std::optional<std::string>("json md") : std::nullopt,
        filtered ? std::optional<std::string>("tmp") : std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, filtered ? std::optional<uint64_t>(1 << 20) : std::nullopt, std::nullopt,
        std::nullopt);
    const double ms = ms_since(start);
    if (result.page_size != 20) {
        std::abort();
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    size_t records = 100'000;
    int repeat = 40;
    // Options are read as pairs of name and value. An option at the end with no value after it is
    // ignored, and so is a pair with an unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (arg == "--records") {
            records = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (arg == "--repeat") {
            repeat = std::atoi(argv[i + 1]);
        }
    }
    // mkdtemp writes the folder's real name over the X letters, so the string must be writable.
    // HOME has to be set before the data folder and the store are first asked for, since they are
    // meant to live below it.
    std::string home = std::filesystem::temp_directory_path() / "vorlix-command-search-XXXXXX";
    if (mkdtemp(home.data()) == nullptr || setenv("HOME", home.c_str(), 1) != 0) {
        std::perror("home");
        return 1;
    }
    std::filesystem::create_directories(vorlix::utils::data_dir());
    auto& made = *vorlix::idx_store::IDX_STORE;
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    IdxStore& store = **made;
    // This clock starts before make_tree, so the printed indexing time also includes creating the
    // folders and files.
    const Clock::time_point filling = Clock::now();
    const std::vector<FileEntry> entries = make_tree(home + "/tree", records);
    // Batches of 10,000 names, the last one shorter: 25,000 names go in as 10,000, 10,000 and
    // 5,000. The min keeps the end iterator inside the vector.
    for (size_t at = 0; at < entries.size(); at += 10'000) {
        store.add_batch_fast(
            {entries.begin() + static_cast<long>(at),
             entries.begin() + static_cast<long>(std::min(at + 10'000, entries.size()))});
    }
    store.commit();
    fmt::print("command_search_bench: {} names indexed in {:.1f} s, {} repeats per keystroke\n",
               store.num_docs(), ms_since(filling) / 1000, repeat);

    bench::BenchApp app;
    CommandRuntime runtime;
    CommandHandler handler(command_table(), runtime, app);
    fmt::print("{:<10} {:<9} {:>13} {:>13} {:>14} {:>14}\n", "keystroke", "filters", "store p50 ms",
               "store p99 ms", "command p50 ms", "command p99 ms");
    double worst_p50 = 0;
    double worst_p99 = 0;
    for (size_t length = 1; length <= WORD.size(); ++length) {
        const std::string_view kw = WORD.substr(0, length);
        for (bool filtered : {false, true}) {
            std::vector<double> direct;
            std::vector<double> command;
            const nlohmann::json args = page_args(kw, filtered);
            // Each path runs once untimed, so that first-use costs of this query stay out of the
            // percentiles.
            direct_ms(store, kw, filtered);  // warm-up
            bench::call_command(handler, "search_local_paginated", args);
            for (int r = 0; r < repeat; ++r) {
                // Direct and command calls alternate, so a change in the machine's load falls on
                // both columns alike.
                direct.push_back(direct_ms(store, kw, filtered));
                command.push_back(bench::call_command(handler, "search_local_paginated", args).ms);
            }
            // With 40 repeats the indexes are 19 (0.50 * 39 cut down) and 38 (0.99 * 39 cut down),
            // so p99 is the second slowest call.
            const double p50 = percentile(command, 0.50);
            const double p99 = percentile(command, 0.99);
            // The two maxima are kept apart, so the last line may join a p50 and a p99 from
            // different keystrokes or filter settings.
            worst_p50 = std::max(worst_p50, p50);
            worst_p99 = std::max(worst_p99, p99);
            fmt::print("{:<10} {:<9} {:>13.2f} {:>13.2f} {:>14.2f} {:>14.2f}\n", kw,
                       filtered ? "ext+size" : "none", percentile(direct, 0.50),
                       percentile(direct, 0.99), p50, p99);
        }
    }
    fmt::print("worst keystroke through the command: p50 {:.2f} ms, p99 {:.2f} ms\n", worst_p50,
               worst_p99);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}
