// The persistent queue of files waiting for their contents to be read: an SQLite table in
// vorlixcachedata/content_queue.db, filled by the walk and drained by the content thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "engine/common/result.h"

#include "src/idx_store/idx_store.h"

namespace vorlix::content_queue {

// The store's record of a file waiting for its content: path, ext, name.
using QueuedFile = idx_store::QueuedFile;

struct SqliteError {
    int code = SQLITE_ERROR;  // extended result code
    std::string message;
};

// Rows handed out by one pop: those with an id in (after_id, last_id]. They stay in the table
// until the one who took them has indexed them and calls remove_handed_out.
struct HandedOut {
    std::vector<QueuedFile> files;
    int64_t after_id = 0;
    int64_t last_id = 0;
    uint64_t queue_serial = 0;
};

// Whole seconds since the Unix epoch, for `created_at`.
using Clock = uint64_t (*)();

class ContentQueue {
  public:
    // Opens (creating when missing) the database; a file that is not a database or is
    // corrupt is deleted with its journal files and made anew, with an Error line.
    static quarrix::Result<ContentQueue, SqliteError> open(const std::string& path);
    static quarrix::Result<ContentQueue, SqliteError> open(const std::string& path, Clock now);

    ContentQueue(ContentQueue&& other) noexcept;
    ContentQueue& operator=(ContentQueue&&) = delete;
    ContentQueue(const ContentQueue&) = delete;
    // Compacts (VACUUM, a failure logged at Warn) and closes.
    ~ContentQueue();

    // One transaction: every file of the batch is queued, or none.
    quarrix::Result<void, SqliteError> push_batch(std::span<const QueuedFile> files);
    // Up to `limit` rows in id order that no earlier pop of this queue handed out. Nothing is
    // deleted: a process that ends before the rows are indexed leaves them for the next one.
    quarrix::Result<HandedOut, SqliteError> pop_batch(uint32_t limit);
    // Deletes the rows of a batch popped from this queue, once their contents are committed.
    quarrix::Result<void, SqliteError> remove_handed_out(const HandedOut& batch);
    quarrix::Result<uint64_t, SqliteError> count();

    // Tells queues apart: a batch is only ever removed from the queue that handed it out.
    uint64_t serial() const { return serial_; }

  private:
    ContentQueue(sqlite3* db, Clock now);

    sqlite3* db_;
    Clock now_;
    int64_t cursor_ = 0;
    uint64_t serial_;
};

}  // namespace vorlix::content_queue
