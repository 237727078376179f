// The process-wide content queue, its operations, and the thread that drains it into the
// index store.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/common/lazy.h"
#include "engine/common/sync.h"

#include "src/content_queue.h"

namespace vorlix::walk_exec {

using content_queue::ContentQueue;
using content_queue::QueuedFile;

// What the content thread needs of the index store.
class ContentIndex {
  public:
    virtual ~ContentIndex() = default;
    // Reads and indexes the contents of the files; a file that cannot be read is passed over.
    virtual void update_content_batch(std::span<const QueuedFile> files) = 0;
    virtual void commit() = 0;
    virtual uint64_t num_docs() = 0;
};

// Empty until init_content_queue; held for one queue operation at a time, never while
// contents are indexed.
inline constinit quarrix::Lazy<quarrix::Mutex<std::optional<ContentQueue>>> CONTENT_QUEUE{
    +[] { return quarrix::Mutex<std::optional<ContentQueue>>(); }};

// data_dir()/vorlixcachedata/content_queue.db.
std::string content_queue_path();

void init_content_queue();
void reset_content_queue();
void enqueue_files_for_content_indexing(std::span<const QueuedFile> files);

// Chunks of 50, a commit after every 200 files and one at the end.
void index_content_batch(ContentIndex& index, std::span<const QueuedFile> files);

struct LoopTiming {
    std::chrono::milliseconds start_delay{5'000};
    std::chrono::milliseconds pause{100};
};

// The process-wide store, IDX_STORE; nothing, with an Error line, when it could not be created.
ContentIndex* store_content_index();

// Waits, then drains the queue batch by batch until it is empty, the stop flag is set, or the
// queue fails or is gone; a batch leaves the queue once its contents are committed.
void content_indexing_loop(ContentIndex& index, LoopTiming timing = {});
// The same over the process-wide store.
void content_indexing_loop(LoopTiming timing = {});

}  // namespace vorlix::walk_exec
