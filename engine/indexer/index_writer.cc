#include "engine/indexer/index_writer.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "engine/common/channel.h"
#include "engine/common/log.h"
#include "engine/common/sync.h"
#include "engine/common/thread.h"
#include "engine/core/index_meta.h"
#include "engine/indexer/segment_serializer.h"
#include "engine/schema/document_check.h"

namespace quarrix {
namespace {

constexpr std::string_view LOG_TARGET = "quarrix::indexer::index_writer";
constexpr std::string_view COMMIT_LOG_TARGET = "quarrix::indexer::prepared_commit";
constexpr std::string_view WRITER_KILLED =
    "The index writer was killed. It can happen if an indexing worker encounterred an Io error "
    "for instance.";

using WorkerHandle = JoinHandle<Result<void>>;

// Waits for the worker; the failure it ended with, if any.
std::optional<QuarrixError> join_worker(WorkerHandle& worker) {
    ThreadOutcome<Result<void>> outcome = worker.join();
    if (!outcome.ok()) {
        return QuarrixError::error_in_thread("Any { .. }");
    }
    if (!*outcome.value) {
        return std::move(outcome.value->error());
    }
    return std::nullopt;
}

// The first stamp a new writer may give. The counter restarts at the last commit, but a
// commit that never landed (killed, or failed before meta.json) may have left delete files
// named after the stamps it took; a commit stamped the same would find its file taken. The
// managed list names every such file, since names are listed before their files exist.
Opstamp first_free_opstamp(const ManagedDirectory& directory, Opstamp committed) {
    Opstamp first = committed;
    for (const std::filesystem::path& path : directory.managed_paths()) {
        std::string_view name = path.native();
        if (!name.ends_with(".del")) {
            continue;
        }
        name.remove_suffix(4);
        const size_t dot = name.rfind('.');
        if (dot == std::string_view::npos) {
            continue;
        }
        const std::string_view digits = name.substr(dot + 1);
        Opstamp stamp = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), stamp);
        if (error == std::errc() && end == digits.data() + digits.size() && stamp >= first) {
            first = stamp + 1;
        }
    }
    return first;
}

// Fresh segments whose file names are listed as managed already, left by workers that ended
// before a first document came. Listing a segment's names costs a synced write of the list,
// which a worker makes while it waits for its first document rather than once it has come.
// Shared by the writer and its workers.
struct SpareSegments {
    Mutex<std::vector<Segment>> segments;
    // Held by the one worker that lists segments for every worker, so that the others wait
    // for its write instead of each making one of its own right after a commit, where they
    // would queue behind one another and behind the reader reload that follows the commit.
    // Taken before `segments`; the value counts the list writes made.
    Mutex<uint64_t> listing;

    std::optional<Segment> take() {
        auto spare = segments.lock("spare segments lock poisoned");
        if (spare->empty()) {
            return std::nullopt;
        }
        Segment segment = std::move(spare->back());
        spare->pop_back();
        return segment;
    }
};

// A spare segment, or one of `count` fresh ones listed together in one write.
Result<Segment> listed_segment(const Index& index, SpareSegments& spares, size_t count) {
    if (std::optional<Segment> spare = spares.take()) {
        return std::move(*spare);
    }
    auto listing = spares.listing.lock("spare segments listing lock poisoned");
    if (std::optional<Segment> spare = spares.take()) {
        return std::move(*spare);
    }
    std::vector<Segment> fresh;
    std::vector<std::filesystem::path> paths;
    for (size_t i = 0; i < std::max<size_t>(count, 1); ++i) {
        fresh.push_back(index.new_segment());
        for (std::filesystem::path& path : SegmentSerializer::file_paths(fresh.back(), false)) {
            paths.push_back(std::move(path));
        }
    }
    if (Result<void, IoError> registered = index.directory().register_files_as_managed(paths);
        !registered) {
        return Err{QuarrixError(OpenWriteError::io(std::move(registered).error(), paths.front()))};
    }
    ++*listing;
    Segment segment = std::move(fresh.back());
    fresh.pop_back();
    auto spare = spares.segments.lock("spare segments lock poisoned");
    for (Segment& other : fresh) {
        spare->push_back(std::move(other));
    }
    return segment;
}

}  // namespace

struct IndexWriter::State {
    // Declared first so that it is released last, once every worker has ended.
    std::optional<DirectoryLock> lock;
    Index index;
    size_t memory_budget = 0;
    size_t num_workers = 0;
    IndexingRound round;
    DeleteQueue delete_queue;
    Stamper stamper;
    SegmentUpdater segment_updater;
    AddBatchSender operation_sender;
    IndexWriterStatus status;
    std::vector<WorkerHandle> workers;
    size_t next_worker_id = 0;
    Opstamp committed_opstamp = 0;
    std::shared_ptr<SpareSegments> spare_segments = std::make_shared<SpareSegments>();

    ~State() {
        segment_updater.kill();
        // Replacing the only sender of the real channel ends it: the workers drain it and stop.
        operation_sender = bounded_channel<AddBatch>(1).first;
        for (WorkerHandle& worker : workers) {
            (void)worker.join();
        }
    }
};

IndexWriter::IndexWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
IndexWriter::IndexWriter(IndexWriter&&) noexcept = default;
IndexWriter& IndexWriter::operator=(IndexWriter&&) noexcept = default;
IndexWriter::~IndexWriter() = default;

Result<IndexWriter> IndexWriter::create(Index index,
                                        size_t num_threads,
                                        size_t memory_budget_per_thread,
                                        DirectoryLock lock,
                                        IndexingRound round) {
    if (memory_budget_per_thread < MEMORY_BUDGET_NUM_BYTES_MIN) {
        return Err{QuarrixError::invalid_argument(
            fmt::format("The memory arena in bytes per thread needs to be at least {}.",
                        MEMORY_BUDGET_NUM_BYTES_MIN))};
    }
    if (memory_budget_per_thread >= MEMORY_BUDGET_NUM_BYTES_MAX) {
        return Err{QuarrixError::invalid_argument(fmt::format(
            "The memory arena in bytes per thread cannot exceed {}", MEMORY_BUDGET_NUM_BYTES_MAX))};
    }
    auto [sender, receiver] = bounded_channel<AddBatch>(OPERATION_CHANNEL_BOUND);
    DeleteQueue delete_queue;
    const IndexMeta meta = QX_TRY(load_metas(index.directory(), index.segment_meta_registry()));
    Stamper stamper(first_free_opstamp(index.directory(), meta.opstamp));
    SegmentUpdater updater = QX_TRY(SegmentUpdater::create(index, stamper, delete_queue.cursor()));
    // What a killed or failed writer left (partial segments, a delete file of a commit that
    // never landed, a merge cut short) would otherwise stay until some later commit, and on a
    // full disk no commit could come. Segments this process is still writing are tracked,
    // so they live.
    if (const Result<GarbageCollectionResult> collected = garbage_collect_files(updater);
        !collected) {
        QX_LOG(Level::Warn, LOG_TARGET, "Garbage collection at opening failed: {}",
               collected.error().display());
    }
    IndexWriter writer(std::unique_ptr<State>(new State{
        .lock = std::move(lock),
        .index = std::move(index),
        .memory_budget = memory_budget_per_thread,
        .num_workers = num_threads,
        .round = std::move(round),
        .delete_queue = std::move(delete_queue),
        .stamper = std::move(stamper),
        .segment_updater = std::move(updater),
        .operation_sender = std::move(sender),
        .status = IndexWriterStatus(std::move(receiver)),
        .workers = {},
        .next_worker_id = 0,
        .committed_opstamp = meta.opstamp,
    }));
    for (size_t i = 0; i < num_threads; ++i) {
        // On failure the writer built so far is dropped: its workers are joined, then the
        // lock goes.
        QX_TRY(writer.add_indexing_worker());
    }
    return writer;
}

Result<void> IndexWriter::add_indexing_worker() {
    State& state = *state_;
    std::optional<AddBatchReceiver> receiver = state.status.operation_receiver();
    if (!receiver) {
        return Err{QuarrixError::error_in_thread(std::string(WRITER_KILLED))};
    }
    const std::string name = fmt::format("thrd-quarrix-index{}", state.next_worker_id);
    auto body = [bomb = IndexWriterBomb(state.status), batches = AddBatchIterator(*receiver),
                 updater = state.segment_updater, index = state.index,
                 delete_cursor = state.delete_queue.cursor(), budget = state.memory_budget,
                 round = state.round, spares = state.spare_segments,
                 workers = state.num_workers]() mutable -> Result<void> {
        // Only the first segment is listed before documents come: a worker starts when the
        // previous commit ends, and its first documents come with the next one. After a
        // round, the documents that follow are either there already or the channel ends with
        // the commit, which must not wait for a list write of a segment it will not use.
        std::optional<Segment> segment = QX_TRY(listed_segment(index, *spares, workers));
        while (true) {
            const AddBatch* batch = batches.peek();
            if (batch == nullptr) {
                if (segment) {
                    spares->segments.lock("spare segments lock poisoned")
                        ->push_back(std::move(*segment));
                }
                bomb.defuse();
                return {};
            }
            // Deletes stamped before the coming segment's first document cannot touch it.
            delete_cursor.skip_to_opstamp(batch->front().opstamp);
            Segment next = segment ? std::move(*segment) : index.new_segment();
            segment.reset();
            QX_TRY(round(budget, std::move(next), batches, updater, delete_cursor));
        }
    };
    std::optional<WorkerHandle> handle;
    if (std::optional<std::string> failure = run_guarded(
            LOG_TARGET, [&] { handle.emplace(spawn_joinable(name, std::move(body))); })) {
        return Err{QuarrixError(IoError(IoErrorKind::Other, *failure))};
    }
    ++state.next_worker_id;
    state.workers.push_back(std::move(*handle));
    return {};
}

Result<void> IndexWriter::send_add_documents_batch(AddBatch batch) {
    if (!state_->status.is_alive() || !state_->operation_sender.send_ok(std::move(batch))) {
        return Err{QuarrixError::error_in_thread("An index writer was killed.")};
    }
    return {};
}

Result<Opstamp> IndexWriter::add_document(Document document) {
    // Refused here, the document costs only itself; found by a worker, it would end the
    // worker's segment and kill the writer.
    QX_TRY(check_document(state_->index.schema(), document));
    const Opstamp opstamp = state_->stamper.stamp();
    AddBatch batch;
    batch.push_back(AddOperation{opstamp, std::move(document)});
    QX_TRY(send_add_documents_batch(std::move(batch)));
    return opstamp;
}

Opstamp IndexWriter::delete_term(Term term) {
    const Opstamp opstamp = state_->stamper.stamp();
    state_->delete_queue.push(DeleteOperation{opstamp, std::move(term)});
    return opstamp;
}

Result<PreparedCommit> IndexWriter::prepare_commit() {
    State& state = *state_;
    QX_LOG(Level::Info, LOG_TARGET, "Preparing commit");
    auto [sender, receiver] = bounded_channel<AddBatch>(OPERATION_CHANNEL_BOUND);
    // The old channel ends once its only sender is gone; the workers drain it and stop.
    state.operation_sender = std::move(sender);
    state.status = IndexWriterStatus(std::move(receiver));
    std::vector<WorkerHandle> old_workers = std::move(state.workers);
    state.workers.clear();
    // Every old worker is waited for even after a failure: a worker left running could hand
    // over documents added before this call only after a later commit had been reported. And
    // each is replaced, the failed ones too, so that the new channel never goes unread.
    std::optional<QuarrixError> failure;
    for (WorkerHandle& worker : old_workers) {
        if (std::optional<QuarrixError> failed = join_worker(worker); failed && !failure) {
            failure = std::move(failed);
        }
        if (Result<void> added = add_indexing_worker(); !added) {
            failure = failure.value_or(std::move(added.error()));
        }
    }
    if (failure) {
        // The failed worker's partial segment is no one's now.
        (void)state.segment_updater.schedule_garbage_collection().wait();
        return Err{std::move(*failure)};
    }
    const Opstamp opstamp = state.stamper.stamp();
    QX_LOG(Level::Info, LOG_TARGET, "Prepared commit {}", opstamp);
    return PreparedCommit(this, opstamp);
}

Result<Opstamp> PreparedCommit::commit() && {
    QX_LOG(Level::Info, COMMIT_LOG_TARGET, "committing {}", opstamp_);
    QX_TRY(writer_->segment_updater().schedule_commit(opstamp_, std::move(payload_)).wait());
    writer_->state_->committed_opstamp = opstamp_;
    return opstamp_;
}

Result<Opstamp> IndexWriter::commit() {
    PreparedCommit prepared = QX_TRY(prepare_commit());
    return std::move(prepared).commit();
}

Result<Opstamp> IndexWriter::rollback() {
    State& state = *state_;
    QX_LOG(Level::Info, LOG_TARGET, "Rolling back to opstamp {}", state.committed_opstamp);
    state.segment_updater.kill();
    std::optional<AddBatchReceiver> receiver = state.status.operation_receiver();
    if (!state.lock) {
        return Err{QuarrixError::system_error(
            "The IndexWriter does not have any lock. This is a bug, please report.")};
    }
    DirectoryLock lock = std::move(*state.lock);
    state.lock.reset();
    IndexWriter replacement = QX_TRY(IndexWriter::create(
        state.index, state.num_workers, state.memory_budget, std::move(lock), state.round));
    // The old state ends here: its workers drain the old channel into the killed updater.
    std::swap(state_, replacement.state_);
    replacement.state_.reset();
    if (receiver) {
        while (receiver->recv()) {
        }
    }
    return state_->committed_opstamp;
}

Result<void> IndexWriter::wait_merging_threads() && {
    State& state = *state_;
    // Replacing the only sender ends the channel: the workers drain it and stop.
    state.operation_sender = bounded_channel<AddBatch>(1).first;
    std::optional<QuarrixError> failure;
    for (WorkerHandle& worker : state.workers) {
        if (std::optional<QuarrixError> failed = join_worker(worker); failed && !failure) {
            failure = std::move(failed);
        }
    }
    state.workers.clear();
    // With the workers gone no segment can reach the updater: only merges start merges now.
    state.segment_updater.wait_merging_threads();
    state_.reset();
    if (failure) {
        return Err{std::move(*failure)};
    }
    return {};
}

const Index& IndexWriter::index() const {
    return state_->index;
}
size_t IndexWriter::memory_budget_per_thread() const {
    return state_->memory_budget;
}
Result<TaskResult<SegmentMeta>> IndexWriter::merge(std::vector<SegmentId> segment_ids) {
    return state_->segment_updater.schedule_merge(std::move(segment_ids));
}

const SegmentUpdater& IndexWriter::segment_updater() const {
    return state_->segment_updater;
}
Opstamp IndexWriter::committed_opstamp() const {
    return state_->committed_opstamp;
}

Result<IndexWriter> writer_with_num_threads(const Index& index,
                                            size_t num_threads,
                                            size_t overall_heap_size_in_bytes,
                                            IndexingRound round) {
    QX_CHECK(num_threads > 0, "An index writer needs at least one indexing thread");
    Result<DirectoryLock, LockError> lock = index.directory().acquire_lock(*INDEX_WRITER_LOCK);
    if (!lock) {
        return Err{QuarrixError::lock_failure(std::move(lock.error()),
                                              std::string(WRITER_LOCK_EXPLANATION))};
    }
    // A writer killed inside an atomic write left its temporary file behind. Only here, with
    // the lock just taken, can no atomic write of a live writer be under way: a rollback's
    // new writer would still share the folder with the old updater's last task.
    if (const Result<size_t, IoError> removed = index.directory().remove_abandoned_temporaries();
        !removed) {
        QX_LOG(Level::Warn, LOG_TARGET, "Abandoned temporary files not removed: {}",
               removed.error().display());
    }
    return IndexWriter::create(index, num_threads, overall_heap_size_in_bytes / num_threads,
                               std::move(*lock), std::move(round));
}

}  // namespace quarrix
