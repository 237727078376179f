/*
 * Keeps files waiting for content indexing in a SQLite table, so that they survive a restart.
 * `pop_batch` hands out rows in id order and moves an in-memory cursor past them without deleting
 * anything; `remove_handed_out` deletes them once the caller has finished. Each opened queue
 * carries a serial that ties a batch to the queue it came from. Small helpers report SQLite
 * failures as results, finalise statements and roll back failed transactions. A damaged database
 * is deleted and rebuilt on opening.
 */
#include "src/content_queue.h"

#include <atomic>
#include <cstdio>
#include <optional>

#include "engine/common/log.h"

#include "src/walk_metrics.h"

namespace vorlix::content_queue {

namespace {

constexpr std::string_view TARGET = "vorlix::content_queue";

// AUTOINCREMENT matters to the cursor: ids are not reused after deletion. With plain row ids,
// numbering could restart at 1 once the table is emptied, and new rows would lie below the cursor
// and not be handed out.
constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS content_queue ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "file_path TEXT NOT NULL,"
    "extension TEXT NOT NULL,"
    "file_name TEXT NOT NULL,"
    "created_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_created_at ON content_queue(created_at);";

// WAL with synchronous NORMAL: a crash loses at most the last committed batches, never the
// file; a rollback journal in memory without syncs could leave it corrupt.
constexpr const char* PRAGMAS =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA cache_size = 10000;";

// Shared by all queues in the process, so a queue opened later on the same path still gets a
// different number.
std::atomic<uint64_t> next_serial{1};

// Must be called right after the failing call, since the next call on the connection can overwrite
// its error.
SqliteError error_of(sqlite3* db) {
    return SqliteError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

quarrix::Result<void, SqliteError> exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return quarrix::Err{error_of(db)};
    }
    return {};
}

// A prepared statement finalised at scope exit.
class Statement {
  public:
    static quarrix::Result<Statement, SqliteError> prepare(sqlite3* db, const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            return quarrix::Err{error_of(db)};
        }
        return Statement(stmt);
    }
    // The source is emptied so that the statement is finalised once; `sqlite3_finalize` does
    // nothing for a null pointer.
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }
    sqlite3_stmt* get() const { return stmt_; }

  private:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    sqlite3_stmt* stmt_;
};

// Runs `body` inside BEGIN DEFERRED ... COMMIT, rolling back when it or the commit fails.
template <class T, class Body>
quarrix::Result<T, SqliteError> in_transaction(sqlite3* db, Body&& body) {
    QX_TRY(exec(db, "BEGIN DEFERRED"));
    // Statements declared in the body are finalised when it returns, so none is still open at the
    // commit.
    auto result = body();
    if (result.has_value()) {
        auto committed = exec(db, "COMMIT");
        if (committed.has_value()) {
            return result;
        }
        result = quarrix::Err{committed.error()};
    }
    // The rollback's own outcome is ignored, so the caller sees the error that caused it.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
}

quarrix::Result<sqlite3*, SqliteError> open_connection(const std::string& path) {
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's locking within a connection, so two threads must not use one
    // queue at once. The process-wide queue gets that from the mutex around it.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite normally supplies a handle even when opening fails. The message has to be read
        // from it before it is closed, and it must be closed here too.
        SqliteError error =
            db != nullptr ? error_of(db) : SqliteError{SQLITE_NOMEM, "out of memory"};
        sqlite3_close(db);
        return quarrix::Err{std::move(error)};
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5'000);
    auto ready = exec(db, SCHEMA);
    if (ready.has_value()) {
        ready = exec(db, PRAGMAS);
    }
    if (!ready.has_value()) {
        sqlite3_close(db);
        return quarrix::Err{ready.error()};
    }
    return db;
}

bool is_damaged(const SqliteError& error) {
    // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
    // 0xff is 11, SQLITE_CORRUPT.
    const int primary = error.code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

ContentQueue::ContentQueue(sqlite3* db, Clock now)
    : db_(db), now_(now), serial_(next_serial.fetch_add(1)) {}

quarrix::Result<ContentQueue, SqliteError> ContentQueue::open(const std::string& path) {
    return open(path, &walk_metrics::unix_now);
}

// Only damage leads to deletion and a second attempt; other failures, such as a locked file or a
// missing folder, are returned with the file left alone. The clock is a parameter, so a caller can
// supply its own time.
quarrix::Result<ContentQueue, SqliteError> ContentQueue::open(const std::string& path, Clock now) {
    auto db = open_connection(path);
    if (!db.has_value() && is_damaged(db.error())) {
        QX_LOG(quarrix::Level::Error, TARGET, "内容索引队列数据库已损坏，删除后重建: {} ({})", path,
               db.error().message);
        // The journals go along with the database, so none is applied to the rebuilt one. Results
        // are not checked, because the second open decides.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::remove((path + suffix).c_str());
        }
        db = open_connection(path);
    }
    if (!db.has_value()) {
        return quarrix::Err{db.error()};
    }
    QX_LOG(quarrix::Level::Info, TARGET, "内容索引队列初始化完成: {}", path);
    return ContentQueue(db.value(), now);
}

// The serial and cursor move along, so batches handed out before the move can still be removed
// afterwards. The null handle keeps the source's destructor from closing the connection.
ContentQueue::ContentQueue(ContentQueue&& other) noexcept
    : db_(other.db_), now_(other.now_), cursor_(other.cursor_), serial_(other.serial_) {
    other.db_ = nullptr;
}

ContentQueue::~ContentQueue() {
    if (db_ == nullptr) {
        return;
    }
    // Deleted rows leave free pages in the file, and VACUUM gives that space back. Its failure
    // only costs space, so the connection is closed either way.
    if (auto vacuumed = exec(db_, "VACUUM"); !vacuumed.has_value()) {
        QX_LOG(quarrix::Level::Warn, TARGET, "压缩数据库失败: {}", vacuumed.error().message);
    }
    sqlite3_close(db_);
}

quarrix::Result<void, SqliteError> ContentQueue::push_batch(std::span<const QueuedFile> files) {
    const auto created_at = static_cast<sqlite3_int64>(now_());
    return in_transaction<void>(db_, [&]() -> quarrix::Result<void, SqliteError> {
        Statement insert = QX_TRY(Statement::prepare(
            db_,
            "INSERT INTO content_queue (file_path, extension, file_name, created_at) "
            "VALUES (?1, ?2, ?3, ?4)"));
        sqlite3_stmt* stmt = insert.get();
        for (const QueuedFile& file : files) {
            // SQLITE_STATIC means SQLite keeps the pointer without copying; that holds because
            // `files` outlives every step. The next round overwrites all four bindings, so they
            // need no clearing.
            sqlite3_bind_text(stmt, 1, file.path.data(), static_cast<int>(file.path.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(stmt, 2, file.ext.data(), static_cast<int>(file.ext.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, file.name.data(), static_cast<int>(file.name.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(stmt, 4, created_at);
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                // Returning an error rolls the transaction back, so a batch is stored whole or not
                // at all.
                return quarrix::Err{error_of(db_)};
            }
            sqlite3_reset(stmt);
        }
        return {};
    });
}

// With the cursor at 0, ids 1 to 1500 and a limit of 1000, the first call returns rows 1 to 1000
// with `after_id` 0 and `last_id` 1000, and the second returns rows 1001 to 1500.
quarrix::Result<HandedOut, SqliteError> ContentQueue::pop_batch(uint32_t limit) {
    auto batch = in_transaction<HandedOut>(db_, [&]() -> quarrix::Result<HandedOut, SqliteError> {
        Statement select = QX_TRY(
            Statement::prepare(db_,
                               "SELECT id, file_path, extension, file_name FROM content_queue "
                               "WHERE id > ?1 ORDER BY id LIMIT ?2"));
        sqlite3_stmt* stmt = select.get();
        sqlite3_bind_int64(stmt, 1, cursor_);
        sqlite3_bind_int64(stmt, 2, limit);
        HandedOut out{
            .files = {}, .after_id = cursor_, .last_id = cursor_, .queue_serial = serial_};
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            auto text = [&](int column) -> std::optional<std::string> {
                // The text is fetched before its length, so that `sqlite3_column_bytes` reports
                // the size of the UTF-8 form.
                const auto* bytes = sqlite3_column_text(stmt, column);
                if (bytes == nullptr) {
                    return std::nullopt;
                }
                return std::string(reinterpret_cast<const char*>(bytes),
                                   static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
            };
            auto path = text(1);
            auto extension = text(2);
            auto name = text(3);
            // One unreadable row fails the whole batch, and the cursor stays where it was.
            if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER || !path || !extension || !name) {
                return quarrix::Err{SqliteError{SQLITE_MISMATCH, "a queued row cannot be read"}};
            }
            out.last_id = sqlite3_column_int64(stmt, 0);
            out.files.push_back(
                QueuedFile{std::move(*path), std::move(*extension), std::move(*name)});
        }
        // The loop also ends on errors; without this check a partly read batch would pass as
        // complete.
        if (rc != SQLITE_DONE) {
            return quarrix::Err{error_of(db_)};
        }
        return out;
    });
    // Moves only after the commit succeeded, so a failed pop can be repeated. An empty batch has
    // `last_id` equal to the cursor and changes nothing.
    if (batch.has_value()) {
        cursor_ = batch.value().last_id;
    }
    return batch;
}

quarrix::Result<void, SqliteError> ContentQueue::remove_handed_out(const HandedOut& batch) {
    // A batch from another queue counts as success without deleting, since its ids may belong to
    // different rows here.
    if (batch.queue_serial != serial_ || batch.files.empty()) {
        return {};
    }
    Statement remove =
        QX_TRY(Statement::prepare(db_, "DELETE FROM content_queue WHERE id > ?1 AND id <= ?2"));
    // The range excludes `after_id` and includes `last_id`. Rows pushed since the pop have higher
    // ids and are not touched.
    sqlite3_bind_int64(remove.get(), 1, batch.after_id);
    sqlite3_bind_int64(remove.get(), 2, batch.last_id);
    if (sqlite3_step(remove.get()) != SQLITE_DONE) {
        return quarrix::Err{error_of(db_)};
    }
    return {};
}

quarrix::Result<uint64_t, SqliteError> ContentQueue::count() {
    Statement select = QX_TRY(Statement::prepare(db_, "SELECT COUNT(*) FROM content_queue"));
    // COUNT(*) yields one row even for an empty table, so anything else is an error.
    if (sqlite3_step(select.get()) != SQLITE_ROW) {
        return quarrix::Err{error_of(db_)};
    }
    return static_cast<uint64_t>(sqlite3_column_int64(select.get(), 0));
}

}  // namespace vorlix::content_queue
