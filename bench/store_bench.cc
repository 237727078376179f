// The index store's writing as the walk and the content pass do it: names through
// add_batch_fast in batches of 100 with a commit every 500 names, then update_content_batch
// with chunks of 50 texts of 256 KB, each chunk committed. SQLite FTS5 (WAL, synchronous FULL)
// takes the same names beside it, 500 rows a transaction. Prints names per second and the
// commit's p50 and p99.
//   store_bench [--names N] [--texts N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "src/idx_store/idx_store.h"
#include "src/utils.h"

#include "bench/bench_store.h"

namespace {

namespace fs = std::filesystem;
using vorlix::idx_store::FileEntry;
using vorlix::idx_store::IdxStore;
using vorlix::idx_store::QueuedFile;
using Clock = std::chrono::steady_clock;

// COMMIT_EVERY must stay a multiple of BATCH: store_side tests for a commit only at batch ends, so
// 100 and 500 commit after every fifth batch, while 100 and 250 would commit only every 500 names.
constexpr size_t BATCH = 100;
constexpr size_t COMMIT_EVERY = 500;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    // store_side records no commit for 400 names or fewer, and the size() - 1 below would wrap
    // around on an empty vector.
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

const char* const WORDS[] = {"report", "invoice", "draft",    "notes", "photo",   "budget",
                             "final",  "copy",    "meeting",  "plan",  "summary", "config",
                             "合同",   "项目",    "会议纪要", "简历",  "backup",  "release"};
const char* const EXTS[] = {"txt", "pdf", "docx", "xlsx", "jpg", "png", "c", "h", "md", ""};

// Walk-like entries: a folder every 20 names, file names of two or three words.
std::vector<FileEntry> make_names(size_t count) {
    std::mt19937 random(11);
    std::vector<FileEntry> entries;
    entries.reserve(count);
    std::string folder;
    for (size_t i = 0; i < count; ++i) {
        // Every twentieth entry is the folder itself, and the 19 after it are files inside it.
        // Folders count towards the total: 1,000,000 entries are 50,000 folders and 950,000 files.
        // The number i / 20 keeps folder paths distinct even when a word repeats: entry 40 may
        // become report2.
        if (i % 20 == 0) {
            folder = fmt::format("/home/someone/Documents/{}{}", WORDS[random() % std::size(WORDS)],
                                 i / 20);
            entries.push_back({vorlix::utils::path2name(folder), folder, true, ""});
            continue;
        }
        const std::string ext = EXTS[random() % std::size(EXTS)];
        std::string name = fmt::format("{}_{}{}", WORDS[random() % std::size(WORDS)],
                                       WORDS[random() % std::size(WORDS)], i);
        if (!ext.empty()) {
            name += "." + ext;
        }
        entries.push_back({name, folder + "/" + name, false, ext});
    }
    return entries;
}

void store_side(IdxStore& store, const std::vector<FileEntry>& entries) {
    std::vector<double> commits;
    const auto start = Clock::now();
    for (size_t at = 0; at < entries.size(); at += BATCH) {
        store.add_batch_fast(std::vector<FileEntry>(
            entries.begin() + at, entries.begin() + std::min(entries.size(), at + BATCH)));
        // True at 400, 900 and so on, once the batch completing 500 names has been added. Only the
        // commit is timed for the percentiles, while the throughput covers batches and commits
        // together.
        if ((at + BATCH) % COMMIT_EVERY == 0) {
            const auto commit_start = Clock::now();
            store.commit();
            commits.push_back(ms_since(commit_start));
        }
    }
    // Commits names left after the last full 500. Its time counts in the throughput but not in the
    // percentiles.
    store.commit();
    const double seconds = ms_since(start) / 1e3;
    fmt::print(
        "index store   {:>9.0f} names/s   commit p50 {:6.2f} ms  p99 {:6.2f} ms  ({} commits, "
        "docs {})\n",
        entries.size() / seconds, percentile(commits, 0.5), percentile(commits, 0.99),
        commits.size(), store.num_docs());
}

void check(sqlite3* db, int code, const char* what) {
    // sqlite3_step answers SQLITE_DONE for a finished insert, so plain SQLITE_OK is not the only
    // success. The what argument names the failed step in the message.
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        fmt::print(stderr, "sqlite: {}: {}\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void sqlite_side(const std::string& file, const std::vector<FileEntry>& entries) {
    sqlite3* db = nullptr;
    check(db, sqlite3_open(file.c_str(), &db), "open");
    // With synchronous FULL in WAL mode SQLite syncs the log at each commit, so the commit times
    // include waiting for the disk. UNINDEXED columns are stored but left out of the full-text
    // index.
    check(db,
          sqlite3_exec(db,
                       "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                       "CREATE VIRTUAL TABLE names USING fts5(name, path UNINDEXED, is_dir "
                       "UNINDEXED, ext)",
                       nullptr, nullptr, nullptr),
          "schema");
    sqlite3_stmt* insert = nullptr;
    check(db,
          sqlite3_prepare_v2(db, "INSERT INTO names VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr),
          "prepare");
    std::vector<double> commits;
    const auto start = Clock::now();
    for (size_t at = 0; at < entries.size(); at += COMMIT_EVERY) {
        check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
        for (size_t i = at; i < std::min(entries.size(), at + COMMIT_EVERY); ++i) {
            const FileEntry& entry = entries[i];
            // SQLITE_STATIC makes SQLite keep the pointer without copying. The strings belong to
            // entries, which stays unchanged until the statement has run.
            sqlite3_bind_text(insert, 1, entry.name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, entry.path.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, entry.is_dir ? 1 : 0);
            sqlite3_bind_text(insert, 4, entry.ext.c_str(), -1, SQLITE_STATIC);
            check(db, sqlite3_step(insert), "insert");
            // A statement must be reset before it can take new bindings and run again.
            sqlite3_reset(insert);
        }
        // Each transaction is timed, the short last one too: 1,200 names give three commits of
        // 500, 500 and 200.
        const auto commit_start = Clock::now();
        check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
        commits.push_back(ms_since(commit_start));
    }
    const double seconds = ms_since(start) / 1e3;
    // sqlite3_close refuses to close while a statement is still open, so finalize comes first.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    fmt::print(
        "sqlite fts5   {:>9.0f} names/s   commit p50 {:6.2f} ms  p99 {:6.2f} ms  ({} commits, "
        "WAL, synchronous FULL)\n",
        entries.size() / seconds, percentile(commits, 0.5), percentile(commits, 0.99),
        commits.size());
}

void content_side(IdxStore& store, const std::string& folder, size_t count) {
    std::mt19937 random(5);
    std::vector<QueuedFile> items;
    fs::create_directories(folder);
    for (size_t i = 0; i < count; ++i) {
        const std::string path = fmt::format("{}/text{}.txt", folder, i);
        std::string text;
        while (text.size() < 256'000) {
            text += WORDS[random() % std::size(WORDS)];
            text += random() % 12 == 0 ? "\n" : " ";
        }
        // The temporary stream closes at the end of the statement, so each file is complete before
        // the clock starts below.
        std::ofstream(path, std::ios::binary) << text;
        items.push_back({path, "txt", vorlix::utils::path2name(path)});
    }
    const auto start = Clock::now();
    for (size_t at = 0; at < items.size(); at += 50) {
        store.update_content_batch(std::vector<QueuedFile>(
            items.begin() + at, items.begin() + std::min(items.size(), at + 50)));
        store.commit();
    }
    const double seconds = ms_since(start) / 1e3;
    fmt::print(
        "update_content_batch  {:.1f} files/s ({} texts of 256 KB, chunks of 50, each "
        "committed)\n",
        items.size() / seconds, items.size());
}

}  // namespace

int main(int argc, char** argv) {
    size_t names = 1'000'000;
    size_t texts = 200;
    // Options are read in pairs: an unknown name is skipped with its value, and a lone last
    // argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--names") {
            names = std::stoul(argv[i + 1]);
        } else if (arg == "--texts") {
            texts = std::stoul(argv[i + 1]);
        }
    }
    auto bench_store = bench::open_bench_store("store_bench");
    if (!bench_store) {
        return 1;
    }
    const char* home = bench_store->home.c_str();
    const std::vector<FileEntry> entries = make_names(names);
    store_side(*bench_store->store, entries);
    sqlite_side(std::string(home) + "/names.db", entries);
    // Runs last, on the store that has already taken in all the names, so the content updates are
    // measured against a filled index.
    content_side(*bench_store->store, std::string(home) + "/texts", texts);
    // _Exit need not flush stdio and runs no destructors, so the output and the temporary folder
    // are dealt with here.
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(home, ec);
    // The store's commit loop runs until the process ends.
    std::_Exit(0);
}
