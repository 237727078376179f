// The walk from an empty index to searchable over a large tree (bench/walk/run makes it: the
// kernel's source hard-linked six times), beside plocate's updatedb over the same tree, with
// the page cache warm and then dropped: seconds, entries per second, peak resident memory.
// Each run is its own process, so that peaks do not carry over.
//   walk_bench TREE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "src/content_indexing.h"
#include "src/idx_store/idx_store.h"
#include "src/utils.h"
#include "src/walk_exec.h"

#include "bench/child_process.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    double seconds = 0;
    long peak_kb = 0;
    uint64_t entries = 0;
    bool ok = false;
};

// Runs `body` in a child process; the child may send one number back.
Outcome in_child(const std::function<uint64_t()>& body) {
    const bench::ChildRun run = bench::measure_child([&](int report) {
        const uint64_t value = body();
        (void)!::write(report, &value, sizeof value);
    });
    Outcome outcome{.seconds = run.seconds, .peak_kb = run.peak_kb, .ok = run.ok};
    if (run.report.size() == sizeof outcome.entries) {
        std::memcpy(&outcome.entries, run.report.data(), sizeof outcome.entries);
    }
    return outcome;
}

uint64_t vorlix_walk(const std::string& tree) {
    char home_template[] = "/tmp/walk_bench.XXXXXX";
    const char* home = ::mkdtemp(home_template);
    if (home == nullptr || ::setenv("HOME", home, 1) != 0) {
        ::_exit(1);
    }
    fs::create_directories(vorlix::utils::data_dir());
    // As during the start-up walk: the store's own loop commits every 10 s.
    vorlix::idx_store::indexing::IS_FULL_INDEXING.store(true);
    vorlix::walk_exec::init_content_queue();
    vorlix::walk_exec::walk_with_mode(tree, {}, vorlix::walk_exec::AddMode::Add);
    // Committed and reloaded at the end of the walk: every name can be searched now.
    const uint64_t docs = (*vorlix::idx_store::IDX_STORE)->get()->num_docs();
    // The store's merges may still be deleting files of their own.
    std::error_code busy;
    fs::remove_all(home, busy);
    return docs;
}

// The walker alone, nothing recorded: what the reading of the tree costs.
uint64_t walker_only(const std::string& tree) {
    vorlix::walker::Walker walker(tree, {});
    vorlix::walker::Item item;
    uint64_t items = 0;
    while (walker.next(item)) {
        ++items;
    }
    return items;
}

uint64_t updatedb(const std::string& tree, const std::string& output) {
    ::execlp("updatedb", "updatedb", "--database-root", tree.c_str(), "--output", output.c_str(),
             "--require-visibility", "0", "--prunepaths", "", "--prunenames", "", "--prunefs", "",
             static_cast<char*>(nullptr));
    std::perror("updatedb");
    ::_exit(1);
}

bool drop_page_cache() {
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

void print(std::string_view who, std::string_view cache, const Outcome& outcome) {
    if (!outcome.ok) {
        fmt::print("{:<22} {:<5} failed\n", who, cache);
        return;
    }
    fmt::print("{:<22} {:<5} {:8.2f} {:12.0f} {:10.1f}\n", who, cache, outcome.seconds,
               outcome.entries > 0 ? outcome.entries / outcome.seconds : 0.0,
               outcome.peak_kb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: walk_bench TREE\n");
        return 2;
    }
    const std::string tree = fs::absolute(argv[1]).string();
    const std::string database = fs::temp_directory_path() / "walk_bench_plocate.db";
    auto walk = [&] { return vorlix_walk(tree); };
    auto peer = [&] { return updatedb(tree, database); };
    auto reading = [&] { return walker_only(tree); };
    const char* const names[] = {"vorlix walk", "walker alone", "plocate updatedb"};

    // Warm-up: both read the whole tree once.
    const Outcome first = in_child(walk);
    in_child(peer);
    const uint64_t entries = first.entries;
    fmt::print("tree {}: {} entries recorded by the walk\n", tree, entries);
    fmt::print("{:<22} {:<5} {:>8} {:>12} {:>10}\n", "", "cache", "seconds", "entries/s",
               "peak MB");
    for (const char* cache : {"warm", "cold"}) {
        const bool cold = std::string_view(cache) == "cold";
        for (int who = 0; who < 3; ++who) {
            if (cold && !drop_page_cache()) {
                fmt::print("{:<22} cold  not measured: the page cache cannot be dropped here\n",
                           names[who]);
                continue;
            }
            const std::function<uint64_t()> body = who == 0   ? std::function<uint64_t()>(walk)
                                                   : who == 1 ? std::function<uint64_t()>(reading)
                                                              : std::function<uint64_t()>(peer);
            Outcome outcome = in_child(body);
            if (who == 2) {
                outcome.entries = entries;
            }
            print(names[who], cache, outcome);
        }
    }
    fs::remove(database);
    return 0;
}
