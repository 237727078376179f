// The content pass end to end: every file of the extraction corpus (bench/extract/make_corpus)
// queued in content_queue.db and drained by the content thread with its batches, commits and
// 100 ms pauses: once with only the content extraction of each file, then into the index
// store itself (records with their contents, committed). Then push and pop of 1,000 rows, the
// queue's WAL settings beside a rollback journal in memory without syncs.
//   content_pass CORPUS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "src/content_indexing.h"
#include "src/idx_store/content_extraction.h"
#include "src/idx_store/idx_store.h"
#include "src/utils.h"

namespace {

namespace fs = std::filesystem;
using vorlix::walk_exec::QueuedFile;
using SteadyClock = std::chrono::steady_clock;

// An index that stores nothing: it extracts the text of each file, adds up its size and drops it.
// Commits cost nothing here, so the first pass shows the share of extraction, queue and pauses
// without the index.
class ExtractingIndex final : public vorlix::walk_exec::ContentIndex {
  public:
    void update_content_batch(std::span<const QueuedFile> files) override {
        // The second function and the size argument below give the same 50 << 20, which is
        // 52,428,800. The first returns the text unchanged, so no other work on it enters the
        // time.
        const vorlix::idx_store::content_extraction::ContentStore store{
            [](std::string_view raw) { return std::string(raw); },
            [] { return uint64_t{50} << 20; }};
        for (const QueuedFile& file : files) {
            chars += vorlix::idx_store::content_extraction::process_file_content(
                         file.path, file.ext, false, uint64_t{50} << 20, true, store)
                         .raw.size();
        }
    }
    void commit() override {}
    uint64_t num_docs() override { return 0; }
    size_t chars = 0;
};

// Takes at most 1,000 files of each kind, so at most 2,000 in total, the pdf files before the docx
// files.
std::vector<QueuedFile> corpus(const fs::path& root) {
    std::vector<QueuedFile> out;
    // The documents: the text files are a small share of the time.
    for (const char* kind : {"pdf", "docx"}) {
        std::vector<QueuedFile> found;
        // With an error code the iterator does not throw for a folder that cannot be opened but
        // starts at its end, so that kind adds no files.
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(root / kind, missing)) {
            const std::string name = entry.path().filename().string();
            found.push_back(
                {entry.path().string(), std::string(vorlix::utils::file_ext(name)), name});
        }
        // A folder is listed in no fixed order. Sorting before the cut makes repeated runs on one
        // corpus take the same files.
        std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.path < b.path; });
        // The min lets resize only shorten the list: 1,500 files become 1,000, while 300 stay 300
        // and no empty entries are added.
        found.resize(std::min<size_t>(found.size(), 1'000));
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Push then pop-and-delete of `rows` rows, one transaction each, under the given pragmas.
std::pair<double, double> push_pop(const std::string& path,
                                   const char* pragmas,
                                   size_t rows,
                                   int rounds) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    exec(db,
         "CREATE TABLE IF NOT EXISTS content_queue (id INTEGER PRIMARY KEY AUTOINCREMENT,"
         "file_path TEXT NOT NULL, extension TEXT NOT NULL, file_name TEXT NOT NULL,"
         "created_at INTEGER NOT NULL)");
    exec(db, pragmas);
    double push = 0;
    double pop = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = SteadyClock::now();
        exec(db, "BEGIN DEFERRED");
        // The statement is prepared anew in each round and inside the timed part, so the figure
        // includes the cost of preparing it.
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO content_queue (file_path, extension, file_name, "
                           "created_at) VALUES (?1, ?2, ?3, ?4)",
                           -1, &insert, nullptr);
        for (size_t i = 0; i < rows; ++i) {
            const std::string file = fmt::format("/Users/u/Documents/file{}.txt", i);
            // SQLITE_TRANSIENT makes SQLite copy the text, as file is destroyed at the end of each
            // turn while the binding stays. The literal below lives for the whole program and
            // needs no copy.
            sqlite3_bind_text(insert, 1, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, "txt", -1, SQLITE_STATIC);
            // The folder part "/Users/u/Documents/" is 19 characters long, so this points at the
            // bare name, such as file7.txt.
            sqlite3_bind_text(insert, 3, file.c_str() + 19, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 4, 1'700'000'000);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
        // The commit is inside the measured time, since the journal and sync settings under
        // comparison have their effect mainly there.
        push += std::chrono::duration<double>(SteadyClock::now() - start).count();
        start = SteadyClock::now();
        exec(db, "BEGIN DEFERRED");
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT id, file_path, extension, file_name FROM content_queue "
                           "ORDER BY id LIMIT 1000",
                           -1, &select, nullptr);
        std::vector<std::string> paths;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // The text belongs to SQLite and is valid only until the next step, so it is copied
            // into the vector.
            paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
        }
        sqlite3_finalize(select);
        // Removes the rows up to the highest id, which empties the table, so each round starts
        // from none. The callers push 1,000 rows, the same number as the LIMIT above, so the rows
        // read are the rows deleted.
        exec(db, "DELETE FROM content_queue WHERE id <= (SELECT MAX(id) FROM content_queue)");
        exec(db, "COMMIT");
        pop += std::chrono::duration<double>(SteadyClock::now() - start).count();
    }
    sqlite3_close(db);
    // Turns total seconds into milliseconds per round: 0.04 s over 20 rounds is 2 ms.
    return {push / rounds * 1e3, pop / rounds * 1e3};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: content_pass CORPUS\n");
        return 2;
    }
    // A throwaway home: the queue lives in its data folder.
    char home_template[] = "/tmp/content_pass.XXXXXX";
    // The template is an array because mkdtemp writes the real name into it, and home points into
    // that array. HOME must be set before data_dir and the queue are used, or they would not go to
    // the throwaway folder.
    const char* home = mkdtemp(home_template);
    if (home == nullptr || setenv("HOME", home, 1) != 0) {
        return 1;
    }
    fs::create_directories(vorlix::utils::data_dir());
    const std::vector<QueuedFile> files = corpus(argv[1]);
    vorlix::walk_exec::init_content_queue();
    // Queues slices of up to 1,000 files: 1,500 files go in as 1,000 and 500. The min keeps the
    // last slice inside the span.
    for (size_t at = 0; at < files.size(); at += 1'000) {
        vorlix::walk_exec::enqueue_files_for_content_indexing(
            std::span(files).subspan(at, std::min<size_t>(1'000, files.size() - at)));
    }
    ExtractingIndex index;
    auto start = SteadyClock::now();
    // The zero takes the place of the delay before the loop starts. The call runs on this thread
    // and returns once the queue is drained, so index.chars can be read afterwards without a lock.
    vorlix::walk_exec::content_indexing_loop(index, {std::chrono::milliseconds(0)});
    double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    fmt::print(
        "content pass, extraction only: {} files, {:.2f} s, {:.0f} files/s (text {} bytes; "
        "100 ms pauses included, 5 s start left out)\n",
        files.size(), seconds, files.size() / seconds, index.chars);

    vorlix::idx_store::indexing::IS_FULL_INDEXING.store(false);
    // Asked for before the files are queued again, so that a store that cannot be had ends the run
    // early. The record count below relies on this check.
    if (vorlix::walk_exec::store_content_index() == nullptr) {
        return 1;
    }
    // The first pass took the files out of the queue, so the same list is queued again for the
    // second one.
    for (size_t at = 0; at < files.size(); at += 1'000) {
        vorlix::walk_exec::enqueue_files_for_content_indexing(
            std::span(files).subspan(at, std::min<size_t>(1'000, files.size() - at)));
    }
    start = SteadyClock::now();
    // This form takes no index and works on the store, so the difference from the first pass is
    // the cost of storing and committing the contents.
    vorlix::walk_exec::content_indexing_loop({std::chrono::milliseconds(0)});
    seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    fmt::print("content pass into the index: {} files, {:.2f} s, {:.0f} files/s ({} records)\n",
               files.size(), seconds, files.size() / seconds,
               vorlix::walk_exec::store_content_index()->num_docs());

    const std::string folder = vorlix::utils::data_dir();
    auto [wal_push, wal_pop] = push_pop(
        folder + "/wal.db",
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY;"
        "PRAGMA cache_size = 10000;",
        1'000, 20);
    // A separate file, because WAL mode is remembered in the database and would otherwise carry
    // over. With no syncs and the journal in memory, this shows the speed when durability is given
    // up.
    auto [mem_push, mem_pop] = push_pop(
        folder + "/memory.db",
        "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; PRAGMA temp_store = MEMORY;"
        "PRAGMA cache_size = 10000;",
        1'000, 20);
    fmt::print("1,000 rows, ms per batch   push    pop\n");
    fmt::print("WAL, synchronous NORMAL  {:6.2f} {:6.2f}\n", wal_push, wal_pop);
    fmt::print("MEMORY, synchronous OFF  {:6.2f} {:6.2f}\n", mem_push, mem_pop);
    // Lets go of the queue before its folder is removed, so that its database is not still in use
    // when the files go.
    vorlix::walk_exec::CONTENT_QUEUE->lock("bench")->reset();
    fs::remove_all(home);
    return 0;
}
