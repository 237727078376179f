// Vorlix beside the desktop search tools Debian carries, over one tree (bench/app_vs_peers
// makes it: the kernel's source and 2,000 PDF and DOCX files), in one run: Vorlix's walk,
// names and contents through its own pipeline, started and watched through the command path
// as the pages do; Recoll's recollindex; plocate's updatedb. Each indexes in a process of its
// own, so that its peak memory is its own. Then the time from a keystroke to rows for the
// prefixes of one word: Vorlix's search through the command path, recollq and plocate as
// processes. Prints the figures side by side, with the goals beside the measured ratios.
//   app_vs_peers TREE WORK [--repeat N] [--keystrokes-only]
// WORK holds each tool's index and home; it is emptied first, unless --keystrokes-only times
// only the keystrokes over the indexes an earlier run left there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "src/content_indexing.h"
#include "src/idx_store/idx_store.h"
#include "src/logging.h"
#include "src/ui/command_runtime.h"
#include "src/ui/command_table.h"
#include "src/ui/indexing_commands.h"
#include "src/utils.h"
#include "src/walk_exec.h"

#include "bench/bench_app.h"
#include "bench/child_process.h"
#include "bench/command_calls.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench::Clock;
using bench::percentile;
using nlohmann::json;

// Typed a letter at a time: a word both the kernel's file names and its texts hold often.
constexpr std::string_view WORD = "config";
constexpr double GOAL_NAMES_VS_UPDATEDB = 0.92;
constexpr double GOAL_CONTENT_RATE_VS_RECOLL = 4.0;
constexpr double GOAL_INDEX_VS_RECOLL = 1.0;
constexpr double GOAL_KEYSTROKE_P50_MS = 3.5;
// A peer's keystroke is repeated until this much time has gone on it.
constexpr double PEER_KEYSTROKE_BUDGET_S = 15.0;

struct TreeCount {
    uint64_t entries = 0;    // folders included, hidden names left out
    uint64_t files = 0;      // everything but folders: what the walk queues for its contents
    uint64_t documents = 0;  // PDF and DOCX files
};

// As the walk sees the tree: names beginning with "." are left out, with what they hold.
TreeCount count_tree(const fs::path& tree) {
    TreeCount count;
    for (auto entry = fs::recursive_directory_iterator(tree);
         entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->path().filename().string().starts_with('.')) {
            entry.disable_recursion_pending();
            continue;
        }
        ++count.entries;
        std::error_code gone;
        if (entry->symlink_status(gone).type() == fs::file_type::directory) {
            continue;
        }
        ++count.files;
        const std::string ext = entry->path().extension().string();
        count.documents += ext == ".pdf" || ext == ".docx";
    }
    return count;
}

// Every file read once, so that the first tool to run does not pay for the disk alone.
void warm_page_cache(const fs::path& tree) {
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        std::error_code gone;
        if (entry.symlink_status(gone).type() == fs::file_type::regular) {
            std::ifstream in(entry.path(), std::ios::binary);
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
            }
        }
    }
}

uint64_t folder_bytes(const fs::path& folder) {
    uint64_t bytes = 0;
    std::error_code missing;
    for (const auto& entry : fs::recursive_directory_iterator(folder, missing)) {
        std::error_code gone;
        if (entry.symlink_status(gone).type() == fs::file_type::regular) {
            const uintmax_t size = entry.file_size(gone);
            bytes += gone ? 0 : size;
        }
    }
    return bytes;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return fmt::format("{} {} {}", one, five, fifteen);
}

// The reply of a call that must not fail, as JSON.
json call_json(vorlix::ui::CommandHandler& handler, std::string_view name, const json& args) {
    const bench::TimedReply done = bench::call_command(handler, name, args);
    if (!done.reply.ok) {
        throw std::runtime_error(fmt::format("{} failed: {}", name, done.reply.json));
    }
    return json::parse(done.reply.json);
}

json page_args(std::string_view kw, std::optional<std::string_view> ext = std::nullopt) {
    json args = {{"kw", kw}, {"pageNo", 1}, {"pageSize", 20}};
    if (ext) {
        args["extOpt"] = *ext;
    }
    return args;
}

std::optional<uint64_t> queued_contents() {
    auto queue = vorlix::walk_exec::CONTENT_QUEUE->lock("content queue lock poisoned");
    if (!queue->has_value()) {
        return std::nullopt;
    }
    auto count = (*queue)->count();
    return count.has_value() ? std::optional<uint64_t>(count.value()) : std::nullopt;
}

// In the child: the program's pipeline over the tree, as the real program runs it but for the
// roots (the tree's entries instead of the disk's, a home holding only the data folder).
json vorlix_run(const std::string& tree, const std::string& work, int repeat, bool reuse) {
    const std::string home = work + "/vorlix-home";
    fs::create_directories(home);
    if (::setenv("HOME", home.c_str(), 1) != 0) {
        return {{"error", "HOME cannot be set"}};
    }
    if (auto logging = vorlix::utils::init_log(); !logging) {
        return {{"error", logging.error()}};
    }
    vorlix::walk_exec::WalkConfig walk;
    walk.top_folder = tree;
    walk.home_folder = home;
    walk.home_list = std::vector<std::string>{};
    walk.root_list = std::vector<std::string>{};
    const std::chrono::milliseconds start_delay = walk.content_timing.start_delay;
    vorlix::walk_exec::set_walk_config(std::move(walk));
    vorlix::indexing::RunSeams seams;
    seams.watch_root = tree;
    vorlix::ui::indexing_commands::set_run_seams(std::move(seams));

    bench::BenchApp app;
    vorlix::ui::CommandRuntime runtime;
    vorlix::ui::CommandHandler handler(vorlix::ui::command_table(), runtime, app);
    json out;
    const Clock::time_point start = Clock::now();
    call_json(handler, "start_indexing", json::object());
    // The progress reaches 100 as the last root folder's walk begins: the end of the walk is
    // the end of the full-indexing flag, which the run clears once the last root is committed.
    json metrics;
    while ((metrics = call_json(handler, "walk_metrics", json::object()))["percent"] != 100 ||
           vorlix::idx_store::indexing::IS_FULL_INDEXING.load()) {
        if (Clock::now() - start > 60min) {
            return {{"error", "the walk did not end within an hour"}};
        }
        std::this_thread::sleep_for(20ms);
    }
    const double names_s = bench::ms_since(start) / 1000;
    out["names_s"] = names_s;
    out["records"] = metrics["total_files"];
    out["names_check"] =
        call_json(handler, "search_local_paginated", page_args("Kconfig"))["total"];
    // A batch leaves the queue once its contents are committed, and a commit reloads the
    // reader: an empty queue is searchable contents.
    // Over an earlier run's index nothing is walked, so no queue is opened.
    for (std::optional<uint64_t> left; !reuse && (!(left = queued_contents()) || *left != 0);) {
        if (Clock::now() - start > 120min) {
            return {{"error", "the content pass did not end within two hours"}};
        }
        std::this_thread::sleep_for(20ms);
    }
    const double contents_s = bench::ms_since(start) / 1000;
    out["contents_s"] = contents_s;
    out["start_delay_s"] = std::chrono::duration<double>(start_delay).count();
    // Words only the files' texts hold, in the kernel's files and in each kind of document.
    out["contents_check"] = {
        {"torvalds", call_json(handler, "search_local_paginated", page_args("torvalds"))["total"]},
        {"synopsis pdf",
         call_json(handler, "search_local_paginated", page_args("synopsis", "pdf"))["total"]},
        {"synopsis docx",
         call_json(handler, "search_local_paginated", page_args("synopsis", "docx"))["total"]}};

    json keystrokes = json::array();
    for (size_t length = 1; length <= WORD.size(); ++length) {
        const json args = page_args(WORD.substr(0, length));
        const json first = call_json(handler, "search_local_paginated", args);
        std::vector<double> times;
        for (int r = 0; r < repeat; ++r) {
            times.push_back(bench::call_command(handler, "search_local_paginated", args).ms);
        }
        keystrokes.push_back({{"p50", percentile(times, 0.5)},
                              {"p99", percentile(times, 0.99)},
                              {"rows", first["rows"].size()}});
    }
    out["keystrokes"] = keystrokes;
    const fs::path data = vorlix::utils::data_dir();
    out["index_bytes"] = folder_bytes(data / "vorlixcachedata" / "idx");
    out["data_bytes"] = folder_bytes(data);
    return out;
}

struct PeerKeystroke {
    double p50 = 0;
    double p99 = 0;
    size_t rows = 0;
    size_t runs = 0;
    bool ok = true;
};

PeerKeystroke time_program(const std::vector<std::string>& argv, int repeat) {
    PeerKeystroke out;
    std::vector<double> times;
    const Clock::time_point start = Clock::now();
    for (int r = 0; r <= repeat; ++r) {
        const bench::ChildRun run = bench::measure_program(argv);
        out.ok = out.ok && run.ok;
        if (r == 0) {
            // Warm-up; its rows are the ones counted.
            out.rows = static_cast<size_t>(std::count(run.report.begin(), run.report.end(), '\n'));
            continue;
        }
        times.push_back(run.seconds * 1000);
        if (bench::ms_since(start) / 1000 > PEER_KEYSTROKE_BUDGET_S) {
            break;
        }
    }
    out.runs = times.size();
    out.p50 = percentile(times, 0.5);
    out.p99 = percentile(times, 0.99);
    return out;
}

void write_recoll_config(const fs::path& config, const std::string& tree) {
    fs::create_directories(config);
    std::ofstream out(config / "recoll.conf");
    // Everything under the tree, nothing skipped by path, no spelling dictionary built at the
    // end (the package's aspell is not installed); the rest as the package sets it.
    out << "topdirs = " << tree << "\nskippedPaths =\nnoaspell = 1\n";
}

std::string fmt_value(std::optional<double> value, int decimals = 2) {
    return value ? fmt::format("{:.{}f}", *value, decimals) : "n/a";
}

// A ratio beside its goal, met or missed; `at_most` says which side of the goal meets it.
std::string goal(std::string_view what, std::optional<double> ratio, double target, bool at_most) {
    if (!ratio) {
        return fmt::format("{} n/a", what);
    }
    const bool met = at_most ? *ratio <= target : *ratio >= target;
    return fmt::format("{} {:.2f} (goal {} {:.2f}) {}", what, *ratio, at_most ? "<=" : ">=", target,
                       met ? "met" : "MISSED");
}

std::optional<double> ratio(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b == 0) {
        return std::nullopt;
    }
    return *a / *b;
}

void row(std::string_view label,
         std::optional<double> vorlix,
         std::optional<double> recoll,
         std::optional<double> plocate,
         std::string_view goals = "",
         int decimals = 2) {
    fmt::print("{:<34}{:>10}{:>10}{:>10}  {}\n", label, fmt_value(vorlix, decimals),
               fmt_value(recoll, decimals), fmt_value(plocate, decimals), goals);
}

// The rows of the indexing runs.
void print_indexing(const json& v,
                    const TreeCount& count,
                    const bench::ChildRun& vorlix,
                    const bench::ChildRun& updatedb,
                    const bench::ChildRun& recollindex,
                    uint64_t recoll_bytes,
                    double plocate_bytes) {
    const double names = v["names_s"];
    const double contents = v["contents_s"];
    const double content_pass = contents - names - v["start_delay_s"].get<double>();
    const double vorlix_rate = static_cast<double>(count.files) / content_pass;
    const double recoll_rate = static_cast<double>(count.files) / recollindex.seconds;
    row("names searchable (s)", names, recollindex.seconds, updatedb.seconds,
        goal("vs updatedb", ratio(names, updatedb.seconds), GOAL_NAMES_VS_UPDATEDB, true));
    row("contents searchable (s)", contents, recollindex.seconds, std::nullopt,
        goal("vs recoll", ratio(contents, recollindex.seconds), 1.0, true));
    row("content pass (s)", content_pass, recollindex.seconds, std::nullopt,
        fmt::format("vorlix: from the content thread's {:.0f} s start delay to an empty queue",
                    v["start_delay_s"].get<double>()));
    row("content pass (files/s)", vorlix_rate, recoll_rate, std::nullopt,
        goal("vs recoll", ratio(vorlix_rate, recoll_rate), GOAL_CONTENT_RATE_VS_RECOLL, false), 0);
    const double index_mb = v["index_bytes"].get<double>() / 1e6;
    row("index size (MB)", index_mb, recoll_bytes / 1e6, plocate_bytes / 1e6,
        goal("vs recoll", ratio(index_mb, recoll_bytes / 1e6), GOAL_INDEX_VS_RECOLL, true), 1);
    row("peak RSS (MB)", vorlix.peak_kb / 1024.0, recollindex.peak_kb / 1024.0,
        updatedb.peak_kb / 1024.0, "", 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: app_vs_peers TREE WORK [--repeat N]\n");
        return 2;
    }
    const std::string tree = fs::canonical(argv[1]).string();
    const fs::path work = fs::absolute(argv[2]);
    int repeat = 40;
    bool reuse = false;
    for (int i = 3; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (std::string_view(argv[i]) == "--keystrokes-only") {
            reuse = true;
        }
    }
    std::error_code ignored;
    if (!reuse) {
        fs::remove_all(work, ignored);
    }
    fs::create_directories(work);
    // The peers as Debian installs them: their filters run on the system's python3, not on
    // one a user's PATH puts first; what they keep in the home (Recoll's retry stamps) stays
    // in WORK.
    const std::string peer_home = (work / "peer-home").string();
    fs::create_directories(peer_home);
    if (::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1) != 0 ||
        ::setenv("HOME", peer_home.c_str(), 1) != 0) {
        std::perror("setenv");
        return 1;
    }
    const std::string load_before = load_average();
    const TreeCount count = count_tree(tree);
    fmt::print(stderr, "tree {}: {} entries, {} files, {} PDF and DOCX\n", tree, count.entries,
               count.files, count.documents);
    const std::string plocate_db = (work / "plocate.db").string();
    const fs::path recoll_config = work / "recoll";
    // Not run again: as if they had run well.
    bench::ChildRun updatedb;
    bench::ChildRun recollindex;
    updatedb.ok = recollindex.ok = true;
    if (!reuse) {
        fmt::print(stderr, "warming the page cache\n");
        warm_page_cache(tree);
        fmt::print(stderr, "plocate: updatedb\n");
        updatedb = bench::measure_program(
            {"updatedb", "--database-root", tree, "--output", plocate_db, "--require-visibility",
             "0", "--prunepaths", "", "--prunenames", "", "--prunefs", ""},
            (work / "updatedb.log").string());
        fmt::print(stderr, "recoll: recollindex\n");
        write_recoll_config(recoll_config, tree);
        recollindex = bench::measure_program({"recollindex", "-c", recoll_config.string()},
                                             (work / "recollindex.log").string());
    }
    const uint64_t recoll_bytes = folder_bytes(recoll_config / "xapiandb");

    fmt::print(stderr, "vorlix: start_indexing\n");
    const bench::ChildRun vorlix = bench::measure_child([&](int report) {
        json out;
        try {
            out = vorlix_run(tree, work.string(), repeat, reuse);
        } catch (const std::exception& e) {
            out = {{"error", e.what()}};
        }
        const std::string text = out.dump();
        (void)!::write(report, text.data(), text.size());
        // The watcher and the store's threads run on: the process ends here.
        std::_Exit(0);
    });
    const json v =
        vorlix.report.empty() ? json{{"error", "no report"}} : json::parse(vorlix.report);

    fmt::print(stderr, "keystrokes: recollq, plocate\n");
    std::vector<PeerKeystroke> recoll_keys;
    std::vector<PeerKeystroke> plocate_keys;
    for (size_t length = 1; length <= WORD.size(); ++length) {
        const std::string prefix(WORD.substr(0, length));
        // The prefix as a word, as Vorlix takes it: as a wildcard ("config*") every prefix of
        // the word expands, over the kernel's identifiers, past the 10,000 terms Recoll allows
        // by default, and the query fails.
        recoll_keys.push_back(time_program(
            {"recollq", "-c", recoll_config.string(), "-b", "-n", "20", prefix}, repeat));
        plocate_keys.push_back(
            time_program({"plocate", "-d", plocate_db, "-l", "20", prefix}, repeat));
    }

    fmt::print("app_vs_peers: {} ({} entries, {} files, {} PDF and DOCX)\n", tree, count.entries,
               count.files, count.documents);
    fmt::print("load average before {}, after {}; {} cores\n", load_before, load_average(),
               std::thread::hardware_concurrency());
    using Named = std::pair<const char*, const bench::ChildRun*>;
    for (const auto& [who, run] : {Named{"updatedb", &updatedb}, Named{"recollindex", &recollindex},
                                   Named{"vorlix", &vorlix}}) {
        if (!run->ok) {
            fmt::print("{} FAILED (see {})\n", who, work.string());
        }
    }
    if (v.contains("error")) {
        fmt::print("vorlix: {}\n", v["error"].get<std::string>());
        return 1;
    }
    fmt::print("{:<34}{:>10}{:>10}{:>10}  {}\n", "", "vorlix", "recoll", "plocate", "vorlix/peer");
    if (!reuse) {
        print_indexing(v, count, vorlix, updatedb, recollindex, recoll_bytes,
                       static_cast<double>(fs::file_size(plocate_db, ignored)));
    }
    double worst_p50 = 0;
    bool below_peers = true;
    for (size_t i = 0; i < WORD.size(); ++i) {
        const json& k = v["keystrokes"][i];
        const double p50 = k["p50"];
        worst_p50 = std::max(worst_p50, p50);
        below_peers = below_peers && p50 < recoll_keys[i].p50 && p50 < plocate_keys[i].p50;
        row(fmt::format("keystroke \"{}\" p50 (ms)", WORD.substr(0, i + 1)), p50,
            recoll_keys[i].p50, plocate_keys[i].p50,
            fmt::format("vs recollq {:.3f}, vs plocate {:.3f}", p50 / recoll_keys[i].p50,
                        p50 / plocate_keys[i].p50),
            3);
    }
    for (size_t i = 0; i < WORD.size(); ++i) {
        const json& k = v["keystrokes"][i];
        row(fmt::format("keystroke \"{}\" p99 (ms)", WORD.substr(0, i + 1)), k["p99"].get<double>(),
            recoll_keys[i].p99, plocate_keys[i].p99, "", 3);
    }
    for (size_t i = 0; i < WORD.size(); ++i) {
        const json& k = v["keystrokes"][i];
        row(fmt::format("keystroke \"{}\" rows", WORD.substr(0, i + 1)), k["rows"].get<double>(),
            static_cast<double>(recoll_keys[i].rows), static_cast<double>(plocate_keys[i].rows),
            recoll_keys[i].ok && plocate_keys[i].ok ? "" : "a peer's query FAILED", 0);
    }
    fmt::print("  {}; below both peers at every keystroke: {}\n",
               goal("worst keystroke p50 (ms)", worst_p50, GOAL_KEYSTROKE_P50_MS, true),
               below_peers ? "yes (met)" : "no (MISSED)");
    fmt::print(
        "  vorlix: {} records at the end of the walk (the tree's {} entries but hidden ones, "
        "the home and the data folder's path); \"Kconfig\" {} rows by name\n",
        v["records"].get<uint64_t>(), count.entries, v["names_check"].get<uint64_t>());
    fmt::print(
        "  vorlix, words only texts hold: \"torvalds\" {} rows, \"synopsis\" {} PDF and {} "
        "DOCX rows\n",
        v["contents_check"]["torvalds"].get<uint64_t>(),
        v["contents_check"]["synopsis pdf"].get<uint64_t>(),
        v["contents_check"]["synopsis docx"].get<uint64_t>());
    fmt::print(
        "  vorlix data folder {:.1f} MB (the index, the emptied content queue, the state); "
        "peer keystrokes are whole processes, {} runs or {:.0f} s each\n",
        v["data_bytes"].get<double>() / 1e6, repeat, PEER_KEYSTROKE_BUDGET_S);
    return vorlix.ok && updatedb.ok && recollindex.ok ? 0 : 1;
}
