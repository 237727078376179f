// The search page's road over a large index: a million name records (a source tree hard-linked
// several times, made by bench/search_bench/run) and 20,000 of them with content, searched with
// search_with_filter_paginated at each keystroke of "config", pages 1 and 5, with and without
// filters. Prints p50 and p99 per keystroke and the reader reload's share, and, with --export,
// writes what the Lucene side indexes and asks.
//   search_bench TREE [--records N] [--content N] [--repeat N] [--export DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/idx_store/idx_store.h"
#include "src/idx_store/search_support.h"
#include "src/user_setting.h"
#include "src/utils.h"

#include "bench/bench_store.h"

namespace {

namespace fs = std::filesystem;
using vorlix::idx_store::FileEntry;
using vorlix::idx_store::IdxStore;
using vorlix::idx_store::QueuedFile;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string tree;
    size_t records = 1'000'000;
    size_t content = 20'000;
    int repeat = 60;
    std::string export_dir;
    // Only the keystrokes up to this one, only unfiltered (for a profiler).
    std::string only;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value because it sorts it. The index is p times the size, rounded down and
// capped at the last element: for 60 values p 0.5 reads index 30 and p 0.99 reads 59, the slowest.
// There must be at least one value.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[at];
}

std::vector<FileEntry> walk(const std::string& root, size_t limit) {
    std::vector<FileEntry> entries;
    std::error_code ec;
    // With ec passed, an unreadable root or a failed step ends the walk with what has been
    // gathered instead of throwing. Symbolic links to directories are not entered, as
    // follow_directory_symlink is not set.
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator() && entries.size() < limit; it.increment(ec)) {
        if (ec) {
            break;
        }
        const std::string path = it->path().string();
        const std::string name = vorlix::utils::path2name(path);
        // A type that cannot be read counts as not a directory: the call returns false, and the
        // following increment sets ec anew before it is tested.
        const bool is_dir = it->is_directory(ec);
        entries.push_back(
            {name, path, is_dir, is_dir ? "" : std::string(vorlix::utils::file_ext(name))});
    }
    return entries;
}

struct Filter {
    const char* label;
    std::optional<std::string> ext;
    std::optional<uint64_t> size_min;
    std::optional<uint64_t> size_max;
    std::optional<uint64_t> time_start;
    std::optional<uint64_t> time_end;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the option's value by moving i past it; an option at the very end gets an empty
        // string.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--records") {
            options.records = std::stoul(next());
        } else if (arg == "--content") {
            options.content = std::stoul(next());
        } else if (arg == "--repeat") {
            options.repeat = std::stoi(next());
        } else if (arg == "--only") {
            options.only = next();
        } else if (arg == "--export") {
            options.export_dir = next();
        } else {
            options.tree = arg;
        }
    }
    if (options.tree.empty()) {
        std::fprintf(stderr,
                     "usage: search_bench TREE [--records N] [--content N] [--repeat N] "
                     "[--export DIR]\n");
        return 2;
    }
    auto bench_store = bench::open_bench_store("search_bench");
    if (!bench_store) {
        return 1;
    }
    const char* home = bench_store->home.c_str();
    IdxStore& store = *bench_store->store;

    auto start = Clock::now();
    const std::vector<FileEntry> entries = walk(options.tree, options.records);
    const double walk_ms = ms_since(start);
    start = Clock::now();
    // Batches hold 1,000 entries, the last one possibly fewer: 2,500 entries go as 1,000, 1,000
    // and 500. A commit follows every hundredth batch, first when at is 99,000, and the one after
    // the loop takes in the remainder.
    for (size_t at = 0; at < entries.size(); at += 1000) {
        store.add_batch_fast(std::vector<FileEntry>(
            entries.begin() + at, entries.begin() + std::min(entries.size(), at + 1000)));
        if ((at / 1000) % 100 == 99) {
            store.commit();
        }
    }
    store.commit();
    const double index_ms = ms_since(start);

    std::vector<QueuedFile> texts;
    // Picks the first matching files in walk order. The export below depends on texts keeping the
    // order of entries.
    for (const FileEntry& entry : entries) {
        if (texts.size() == options.content) {
            break;
        }
        if (!entry.is_dir && (entry.ext == "c" || entry.ext == "h" || entry.ext == "txt")) {
            texts.push_back({entry.path, entry.ext, entry.name});
        }
    }
    start = Clock::now();
    for (size_t at = 0; at < texts.size(); at += 50) {
        store.update_content_batch(std::vector<QueuedFile>(
            texts.begin() + at, texts.begin() + std::min(texts.size(), at + 50)));
    }
    store.commit();
    const double content_ms = ms_since(start);
    fmt::print("records {} (walk {:.1f} s, index {:.1f} s), with content {} ({:.1f} s), docs {}\n",
               entries.size(), walk_ms / 1e3, index_ms / 1e3, texts.size(), content_ms / 1e3,
               store.num_docs());

    // Both streams close at the end of this block, so their buffers are written out before the
    // process leaves through _Exit, which runs no destructors.
    if (!options.export_dir.empty()) {
        fs::create_directories(options.export_dir);
        std::ofstream records(options.export_dir + "/records.tsv");
        std::vector<bool> with_content(entries.size());
        size_t t = 0;
        // Marks the entries that also have content in one pass, without a lookup table. For
        // entries a.c, b.pdf, c.h and texts a.c, c.h, t stays on c.h while b.pdf is passed, giving
        // true, false, true. It needs texts to be a subsequence of entries.
        for (size_t i = 0; i < entries.size() && t < texts.size(); ++i) {
            if (entries[i].path == texts[t].path) {
                with_content[i] = true;
                ++t;
            }
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            records << entries[i].path << '\t' << store.tokenize(entries[i].name) << '\t'
                    << (with_content[i] ? 1 : 0) << '\n';
        }
        std::ofstream queries(options.export_dir + "/queries.tsv");
        const std::string word = "config";
        for (size_t n = 1; n <= word.size(); ++n) {
            const std::string kw = word.substr(0, n);
            queries << kw << '\t'
                    << vorlix::idx_store::search_support::query_text(store.search_tokenize(kw))
                    << '\n';
        }
    }

    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    const Filter filters[] = {
        {"none", {}, {}, {}, {}, {}},
        {"ext c h", std::string("c h"), {}, {}, {}, {}},
        {"size 1..20000", {}, 1, 20'000, {}, {}},
        {"time 0..now", {}, {}, {}, 0, now},
    };
    std::vector<double> reloads;
    // This loop commits nothing itself, so it gives the bare price of a reload, from which the
    // last table column is worked out.
    for (int i = 0; i < 500; ++i) {
        const auto at = Clock::now();
        store.reload_reader();
        reloads.push_back(ms_since(at));
    }
    const double reload_p50 = percentile(reloads, 0.5);
    fmt::print("reload_reader with no new commit: p50 {:.3f} ms, p99 {:.3f} ms\n", reload_p50,
               percentile(reloads, 0.99));
    fmt::print("{:<14} {:>4} {:<8} {:>8} {:>8} {:>7} {:>7}\n", "filter", "page", "keyword",
               "p50 ms", "p99 ms", "total", "reload");
    const std::string word = "config";
    double worst_p50 = 0;
    double worst_p99 = 0;
    for (const Filter& filter : filters) {
        // Filters run in array order and the unfiltered one stands first, so stopping at the first
        // filter with an extension leaves just that one. A filter without an extension placed
        // ahead of it would be measured too.
        if (!options.only.empty() && filter.ext) {
            break;
        }
        for (uint64_t page : {1, 5}) {
            for (size_t n = 1; n <= word.size(); ++n) {
                const std::string kw = word.substr(0, n);
                if (!options.only.empty() && kw != options.only) {
                    continue;
                }
                std::vector<double> times;
                uint64_t total = 0;
                // The first three results are thrown away as warm-up, so the default of 60 makes
                // 63 searches and keeps 60 times.
                for (int r = 0; r < options.repeat + 3; ++r) {
                    const auto at = Clock::now();
                    // The time bounds come before the size bounds here, the reverse of Filter. All
                    // four have the same type, so the compiler would not notice a swap.
                    const auto result = store.search_with_filter_paginated(
                        kw, page, 20, std::nullopt, filter.ext, std::nullopt, filter.time_start,
                        filter.time_end, filter.size_min, filter.size_max, std::nullopt,
                        std::nullopt);
                    const double ms = ms_since(at);
                    total = result.total;
                    if (r >= 3) {
                        times.push_back(ms);
                    }
                }
                // The reload share is set against this median: with reloads at 0.05 ms and a p50
                // of 2 ms it is 100 * 2 * 0.05 / 2 = 5%.
                const double p50 = percentile(times, 0.5);
                const double p99 = percentile(times, 0.99);
                worst_p50 = std::max(worst_p50, p50);
                worst_p99 = std::max(worst_p99, p99);
                // Two reloads per paginated search: its own and the keyword search's.
                fmt::print("{:<14} {:>4} {:<8} {:>8.2f} {:>8.2f} {:>7} {:>6.0f}%\n", filter.label,
                           page, kw, p50, p99, total, 100.0 * 2 * reload_p50 / p50);
            }
        }
    }
    fmt::print("worst keystroke: p50 {:.2f} ms, p99 {:.2f} ms\n", worst_p50, worst_p99);
    // _Exit need not flush stdio, so without this the table could be lost when the output goes to
    // a pipe or a file.
    std::fflush(stdout);
    std::error_code ec;
    // Removed by hand, as _Exit skips destructors; with ec a failure here is ignored rather than
    // thrown.
    fs::remove_all(home, ec);
    // The store's commit loop runs until the process ends.
    std::_Exit(0);
}
