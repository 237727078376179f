// The SQLite FTS5 side of the peer benchmark. One connection writes, so only a one-thread
// build is made whatever --threads says. The FTS5 table is contentless (the body is indexed,
// not stored, as in the other engines) and the ids sit in a table of their own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench/peers/peer_common.h"

namespace {

using Clock = std::chrono::steady_clock;

// SQLITE_ROW and SQLITE_DONE count as success beside SQLITE_OK because step() sends its result
// through here too. Any other code prints the connection's last message and ends the process, so
// callers carry no error handling of their own.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The SQL text doubles as the label, so a failure message names the statement that caused it.
void exec(sqlite3* db, const std::string& sql) {
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

// Owns one prepared statement, finalized by the destructor; a copy would finalize it twice, hence
// no copying. Every Statement must be gone before its connection closes, as sqlite3_close refuses
// with SQLITE_BUSY while one is left. That is why build and main keep theirs in an inner block.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        // The length of -1 reads the SQL up to its terminating zero; the persistent flag tells
        // SQLite that the statement will be kept and run many times.
        check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr), db, sql);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    sqlite3_stmt* get() const { return stmt_; }
    // sqlite3_reset makes the statement runnable again but keeps its bindings, so those are
    // cleared separately. This also drops the pointers left by SQLITE_STATIC bindings.
    void reset() const {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // Returns only SQLITE_ROW, SQLITE_DONE or SQLITE_OK, since check exits on the rest; callers
    // loop on SQLITE_ROW.
    int step() const {
        const int rc = sqlite3_step(stmt_);
        check(rc, db_, "step");
        return rc;
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

std::filesystem::path database(const peers::Options& options) {
    return options.index_dir / "index.sqlite";
}

// Used for writing and again for searching, because the cache size belongs to the connection and
// not to the file. A negative cache_size is in KiB: a heap of 1024 MB gives -1024000, about 1 GB.
sqlite3* open(const peers::Options& options) {
    sqlite3* db = nullptr;
    check(sqlite3_open(database(options).c_str(), &db), db, "open");
    // About the memory the other engines are given.
    exec(db, "PRAGMA cache_size=-" + std::to_string(options.heap_mb * 1000));
    return db;
}

nlohmann::ordered_json build(const peers::Options& options, const std::vector<peers::Doc>& docs) {
    std::filesystem::remove_all(options.index_dir);
    std::filesystem::create_directories(options.index_dir);
    const auto start = Clock::now();
    sqlite3* db = open(options);
    // Without a journal or syncs an interrupted build can leave a broken file, which the next run
    // removes with the folder. Both are set before BEGIN, as the synchronous level cannot change
    // inside a transaction.
    exec(db, "PRAGMA journal_mode=OFF");
    exec(db, "PRAGMA synchronous=OFF");
    exec(db,
         "CREATE VIRTUAL TABLE t USING fts5(body, content='', "
         "tokenize='unicode61 remove_diacritics 0')");
    exec(db, "CREATE TABLE ids(rowid INTEGER PRIMARY KEY, id TEXT)");
    // One transaction holds all the inserts; otherwise each would commit on its own.
    exec(db, "BEGIN");
    {
        const Statement insert_body(db, "INSERT INTO t(rowid, body) VALUES (?, ?)");
        const Statement insert_id(db, "INSERT INTO ids(rowid, id) VALUES (?, ?)");
        for (size_t number = 0; number < docs.size(); ++number) {
            // Document 0 becomes row 1. Both tables get the same rowid, which is what ties a match
            // in t to its id.
            const auto rowid = static_cast<sqlite3_int64>(number + 1);
            sqlite3_bind_int64(insert_body.get(), 1, rowid);
            // SQLITE_STATIC makes SQLite read the text in place without copying it; docs outlives
            // the step, and reset() unbinds it afterwards.
            sqlite3_bind_text(insert_body.get(), 2, docs[number].body.data(),
                              static_cast<int>(docs[number].body.size()), SQLITE_STATIC);
            insert_body.step();
            insert_body.reset();
            sqlite3_bind_int64(insert_id.get(), 1, rowid);
            sqlite3_bind_text(insert_id.get(), 2, docs[number].id.data(),
                              static_cast<int>(docs[number].id.size()), SQLITE_STATIC);
            insert_id.step();
            insert_id.reset();
        }
    }
    exec(db, "COMMIT");
    check(sqlite3_close(db), db, "close");
    return {{"threads", 1}, {"seconds", peers::seconds_since(start)}, {"segments", 1}};
}

// Words quoted so that none is read as an operator.
std::string match_expression(const peers::BenchQuery& item) {
    std::string text;
    if (item.op == "prefix") {
        // The star stands outside the quotes, where FTS5 reads it as the prefix mark: the word run
        // gives "run" *.
        return "\"" + item.words.at(0) + "\" *";
    }
    if (item.op == "phrase") {
        // All words share one pair of quotes, which FTS5 matches as adjacent tokens: new and york
        // give "new york".
        text = "\"";
        for (size_t i = 0; i < item.words.size(); ++i) {
            text += (i > 0 ? " " : "") + item.words[i];
        }
        return text + "\"";
    }
    // Any op other than "and" ends up as OR, so a "term" query of one word is just that word in
    // quotes, with no joint.
    const std::string joint = item.op == "and" ? " AND " : " OR ";
    for (size_t i = 0; i < item.words.size(); ++i) {
        text += (i > 0 ? joint : "") + "\"" + item.words[i] + "\"";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const peers::Inputs inputs = peers::read_inputs(argc, argv);
    const peers::Options& options = inputs.options;
    // The build runs while the arguments are evaluated, so the database is complete and closed
    // before start_report is entered.
    nlohmann::ordered_json report = peers::start_report(
        "sqlite", inputs.docs, nlohmann::ordered_json::array({build(options, inputs.docs)}),
        options.index_dir);
    report["segments"] = 1;

    sqlite3* db = open(options);
    {
        // FTS5's bm25() gives better matches smaller values, so the ascending order puts the best
        // first.
        const Statement top10(db, "SELECT rowid FROM t WHERE t MATCH ? ORDER BY bm25(t) LIMIT 10");
        const Statement count(db, "SELECT count(*) FROM t WHERE t MATCH ?");
        const Statement count_all(db, "SELECT count(*) FROM t");
        const peers::Runner runner{
            [&](const peers::BenchQuery& item) {
                const std::string match = match_expression(item);
                sqlite3_bind_text(top10.get(), 1, match.c_str(), -1, SQLITE_TRANSIENT);
                size_t rows = 0;
                while (top10.step() == SQLITE_ROW) {
                    ++rows;
                }
                // Needed before the next query: SQLite rejects a new binding on a statement that
                // has been stepped and not reset.
                top10.reset();
                return rows;
            },
            [&](const peers::BenchQuery& item) {
                const std::string match = match_expression(item);
                sqlite3_bind_text(count.get(), 1, match.c_str(), -1, SQLITE_TRANSIENT);
                // count(*) yields one row even when nothing matches, so a single step is enough.
                count.step();
                const auto hits = static_cast<uint64_t>(sqlite3_column_int64(count.get(), 0));
                count.reset();
                return hits;
            },
        };
        // FTS5 has no edit-distance match.
        report["classes"] = peers::run_classes(peers::without_op(inputs.queries, "fuzzy"), runner);

        peers::add_count_all(report, [&] {
            count_all.step();
            const auto all = static_cast<uint64_t>(sqlite3_column_int64(count_all.get(), 0));
            count_all.reset();
            return all;
        });
    }
    sqlite3_close(db);
    std::printf("%s\n", report.dump().c_str());
    return 0;
}
