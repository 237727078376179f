// The single writer of an index: documents added and terms deleted from any thread are
// stamped from one counter, indexed into new segments by worker threads and recorded in
// meta.json by commit; rollback throws away everything since the last commit.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/core/index.h"
#include "engine/directory/directory.h"
#include "engine/indexer/delete_queue.h"
#include "engine/indexer/index_documents.h"
#include "engine/indexer/index_writer_status.h"
#include "engine/indexer/operation_stamper.h"
#include "engine/indexer/segment_updater.h"
#include "engine/schema/document.h"
#include "engine/schema/term.h"

namespace quarrix {

// Why a second writer of one folder is refused: the explanation of its LockFailure.
inline constexpr std::string_view WRITER_LOCK_EXPLANATION =
    "Failed to acquire index lock. If you are using a regular directory, this means there is "
    "already an `IndexWriter` working on this `Directory`, in this process or in a different "
    "process.";

inline constexpr size_t MEMORY_BUDGET_NUM_BYTES_MIN = 3'000'000;
// Budgets from this one on are refused: the segment writer's arena addresses 32 bits and
// keeps this margin for the last document.
inline constexpr size_t MEMORY_BUDGET_NUM_BYTES_MAX = 4'294'967'295 - 1'000'000;

// One round of a worker: builds a segment from the batches (at least one is waiting), and
// hands it, finished, to the updater. `index_documents` in use; tests put in rounds that fail.
using IndexingRound = std::function<Result<void>(size_t memory_budget,
                                                 Segment segment,
                                                 AddBatchIterator& batches,
                                                 const SegmentUpdater& updater,
                                                 DeleteCursor delete_cursor)>;

class IndexWriter;

// A commit whose stamp is taken and whose documents are all in finished segments.
class PreparedCommit {
  public:
    Opstamp opstamp() const { return opstamp_; }
    void set_payload(std::string payload) { payload_ = std::move(payload); }
    // Records the new state in meta.json; returns the stamp.
    Result<Opstamp> commit() &&;

  private:
    friend class IndexWriter;
    PreparedCommit(IndexWriter* writer, Opstamp opstamp) : writer_(writer), opstamp_(opstamp) {}

    IndexWriter* writer_;
    Opstamp opstamp_;
    std::optional<std::string> payload_;
};

// Adds and deletes may come from many threads at once; prepare_commit, commit and rollback
// need the writer to themselves.
class IndexWriter {
  public:
    // The writer owns `lock` from here on; every failure releases it before returning.
    static Result<IndexWriter> create(Index index,
                                      size_t num_threads,
                                      size_t memory_budget_per_thread,
                                      DirectoryLock lock,
                                      IndexingRound round = index_documents);

    IndexWriter(IndexWriter&&) noexcept;
    IndexWriter& operator=(IndexWriter&&) noexcept;
    // Kills the updater, ends the channel, waits for every worker, then lets go of the lock.
    ~IndexWriter();

    // A document that does not fit the schema is refused with its SchemaError before it is
    // stamped; the writer goes on.
    Result<Opstamp> add_document(Document document);
    // Works even on a killed writer.
    Opstamp delete_term(Term term);
    Result<PreparedCommit> prepare_commit();
    Result<Opstamp> commit();
    // Back to the last commit, whose stamp is returned.
    Result<Opstamp> rollback();
    // One merge of the given segments, as SegmentUpdater::schedule_merge starts it.
    Result<TaskResult<SegmentMeta>> merge(std::vector<SegmentId> segment_ids);

    // Ends the workers, waits until no merge is queued or running (merges of committed
    // segments are recorded as they end), then drops the writer. A process should end only
    // after it: a merge left running would go on using the index while the process exits. The
    // first failure of a worker is returned.
    Result<void> wait_merging_threads() &&;

    const Index& index() const;
    size_t memory_budget_per_thread() const;
    const SegmentUpdater& segment_updater() const;
    Opstamp committed_opstamp() const;

  private:
    friend class PreparedCommit;
    struct State;
    explicit IndexWriter(std::unique_ptr<State> state);

    Result<void> add_indexing_worker();
    Result<void> send_add_documents_batch(AddBatch batch);

    std::unique_ptr<State> state_;
};

// Takes the writer lock (at once, or LockFailure) and splits the heap between the threads.
Result<IndexWriter> writer_with_num_threads(const Index& index,
                                            size_t num_threads,
                                            size_t overall_heap_size_in_bytes,
                                            IndexingRound round = index_documents);

}  // namespace quarrix
