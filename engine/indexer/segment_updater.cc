#include "engine/indexer/segment_updater.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "engine/common/log.h"
#include "engine/common/sync.h"
#include "engine/common/thread.h"
#include "engine/common/thread_pool.h"
#include "engine/indexer/delete_application.h"
#include "engine/indexer/free_heap.h"
#include "engine/indexer/log_merge_policy.h"
#include "engine/indexer/segment_merger.h"
#include "engine/indexer/segment_serializer.h"
#include "engine/indexer/segment_manager.h"

namespace quarrix {
namespace {

constexpr std::string_view LOG_TARGET = "quarrix::indexer::segment_updater";
constexpr std::string_view KILLED = "Segment updater killed";
constexpr std::string_view META_POISONED = "Failed to acquire the lock on the active meta";
constexpr std::string_view POLICY_POISONED = "Failed to acquire the lock on the merge policy";

// "[Seg(\"…\"), Seg(\"…\")]".
std::string debug_segment_ids(const MergeOperation& operation) {
    std::string text = "[";
    for (const SegmentId& id : operation.segment_ids()) {
        if (text.size() > 1) {
            text += ", ";
        }
        text += id.debug();
    }
    return text + "]";
}

// Set by the updater's own pools on each of their threads. Their names cannot tell: another
// pool, the application's among them, may name its threads alike.
thread_local bool ON_UPDATER_POOL_THREAD = false;

void mark_updater_pool_thread() {
    ON_UPDATER_POOL_THREAD = true;
}

// For a merge nobody will record: its segment's files, whole or partial, are of no use to
// anyone, and a process that ends now would leave them to some later collection.
void remove_segment_files(const Index& index, const SegmentMeta& meta) {
    for (const std::string& name : meta.list_files()) {
        if (Result<void, DeleteError> deleted = index.directory().delete_file(name);
            !deleted && deleted.error().kind != DeleteError::Kind::FileDoesNotExist) {
            QX_LOG(Level::Warn, LOG_TARGET, "The abandoned merge's {} was not removed: {}", name,
                   deleted.error().debug());
        }
    }
}

// Counts the merge tasks queued or running, so that a caller can wait until none is left. A
// task holds its ticket in a local declared before every other, so the count drops only once
// the task has let go of everything it used.
class MergeTasks {
  public:
    class Ticket {
      public:
        explicit Ticket(std::shared_ptr<MergeTasks> tasks) : tasks_(std::move(tasks)) {
            ++*tasks_->running_.lock(POISONED);
        }
        Ticket(Ticket&&) noexcept = default;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() {
            if (tasks_) {
                auto running = tasks_->running_.lock_ignoring_poison();
                --*running;
                tasks_->ended_.notify_all();
            }
        }

      private:
        std::shared_ptr<MergeTasks> tasks_;
    };

    void wait_until_none() {
        auto running = running_.lock(POISONED);
        running.wait(ended_, [&] { return *running == 0; });
    }

  private:
    static constexpr std::string_view POISONED = "Failed to acquire the merge task count";

    Mutex<size_t> running_;
    std::condition_variable ended_;
};

}  // namespace

struct SegmentUpdater::Inner {
    Inner(Index index_,
          Stamper stamper_,
          std::span<const SegmentMeta> committed,
          const DeleteCursor& delete_cursor,
          IndexMeta meta)
        : active_meta(std::make_shared<const IndexMeta>(std::move(meta))),
          index(std::move(index_)),
          manager(SegmentManager::from_segments(committed, delete_cursor)),
          merge_policy(std::make_shared<LogMergePolicy>()),
          stamper(std::move(stamper_)) {}

    // The last task may drop the last handle on one of the pools' own threads, which cannot
    // join themselves: the pools are then let go from a thread of their own.
    ~Inner() {
        if (ON_UPDATER_POOL_THREAD) {
            // Only the new thread may hold the pools, or this one could end up joining
            // itself when the new thread is done first.
            auto pools = std::make_shared<std::pair<std::unique_ptr<ThreadPool>,
                                                    std::unique_ptr<ThreadPool>>>(
                std::move(pool), std::move(merge_pool));
            spawn_thread("segment_updater_drop", [pools = std::move(pools)] {
                pools->first.reset();
                pools->second.reset();
            });
        }
    }

    RwLock<std::shared_ptr<const IndexMeta>> active_meta;
    std::unique_ptr<ThreadPool> pool;
    std::unique_ptr<ThreadPool> merge_pool;
    Index index;
    SegmentManager manager;
    RwLock<std::shared_ptr<MergePolicy>> merge_policy;
    MergeOperationRegistry merge_operations;
    std::atomic<bool> killed{false};
    Stamper stamper;
    std::shared_ptr<MergeTasks> merge_tasks = std::make_shared<MergeTasks>();
};

Result<SegmentUpdater> SegmentUpdater::create(Index index,
                                              Stamper stamper,
                                              const DeleteCursor& delete_cursor) {
    const std::vector<SegmentMeta> segments = QX_TRY(index.searchable_segment_metas());
    std::unique_ptr<ThreadPool> pool;
    if (run_guarded(LOG_TARGET, [&] {
            pool = std::make_unique<ThreadPool>("segment_updater", 1, mark_updater_pool_thread);
        })) {
        return Err{QuarrixError::system_error("Failed to spawn segment updater thread")};
    }
    std::unique_ptr<ThreadPool> merge_pool;
    if (run_guarded(LOG_TARGET, [&] {
            merge_pool = std::make_unique<ThreadPool>("merge_thread", 4, mark_updater_pool_thread);
        })) {
        return Err{QuarrixError::system_error("Failed to spawn segment merging thread")};
    }
    IndexMeta meta = QX_TRY(load_metas(index.directory(), index.segment_meta_registry()));
    auto inner = std::make_shared<Inner>(std::move(index), std::move(stamper), segments,
                                         delete_cursor, std::move(meta));
    inner->pool = std::move(pool);
    inner->merge_pool = std::move(merge_pool);
    return SegmentUpdater(std::move(inner));
}

void SegmentUpdater::wait_merging_threads() const {
    inner_->merge_tasks->wait_until_none();
}

void SegmentUpdater::kill() const { inner_->killed.store(true, std::memory_order_seq_cst); }

bool SegmentUpdater::is_alive() const { return !inner_->killed.load(std::memory_order_acquire); }

std::shared_ptr<const IndexMeta> SegmentUpdater::load_meta() const {
    return *inner_->active_meta.read(META_POISONED);
}

const Index& SegmentUpdater::index() const { return inner_->index; }

std::shared_ptr<MergePolicy> SegmentUpdater::get_merge_policy() const {
    return *inner_->merge_policy.read(POLICY_POISONED);
}

template <class T, class F>
TaskResult<T> SegmentUpdater::schedule_task(F body) const {
    if (!is_alive()) {
        return TaskResult<T>::ready(Err{QuarrixError::system_error(std::string(KILLED))});
    }
    return TaskResult<T>(inner_->pool->spawn_with_result(std::move(body)));
}

TaskResult<void> SegmentUpdater::schedule_add_segment(SegmentEntry entry) const {
    return schedule_task<void>([self = *this, entry = std::move(entry)]() mutable -> Result<void> {
        self.inner_->manager.add_segment(std::move(entry));
        self.consider_merge_options();
        return {};
    });
}

TaskResult<void> SegmentUpdater::schedule_commit(Opstamp opstamp,
                                                 std::optional<std::string> payload) const {
    return schedule_task<void>([self = *this, opstamp, payload = std::move(payload)]() mutable {
        return self.commit_body(opstamp, std::move(payload));
    });
}

TaskResult<void> SegmentUpdater::schedule_garbage_collection() const {
    return schedule_task<void>([self = *this]() -> Result<void> {
        QX_TRY(garbage_collect_files(self));
        return {};
    });
}

Result<TaskResult<SegmentMeta>> SegmentUpdater::schedule_merge(
    std::vector<SegmentId> segment_ids) const {
    if (segment_ids.empty()) {
        return Err{QuarrixError::invalid_argument("No segments to merge were given.")};
    }
    // A segment named twice would have its documents written twice.
    std::vector<SegmentId> distinct = segment_ids;
    std::ranges::sort(distinct);
    if (std::ranges::adjacent_find(distinct) != distinct.end()) {
        return Err{QuarrixError::invalid_argument("A segment to merge is named twice.")};
    }
    // Chosen on the updater's thread, so that the policy cannot pick the same segments
    // between the check and the registration.
    using Started = OneshotReceiver<Result<SegmentMeta>>;
    auto start = [self = *this, ids = std::move(segment_ids)]() mutable -> Result<Started> {
        const auto [committed, uncommitted] = self.get_mergeable_segments();
        const auto holds_all = [&](const std::vector<SegmentMeta>& metas) {
            return std::ranges::all_of(ids, [&](const SegmentId& id) {
                return std::ranges::any_of(
                    metas, [&](const SegmentMeta& meta) { return meta.id() == id; });
            });
        };
        Opstamp target = 0;
        if (holds_all(committed)) {
            target = self.load_meta()->opstamp;
        } else if (holds_all(uncommitted)) {
            target = self.inner_->stamper.stamp();
        } else {
            return Err{QuarrixError::invalid_argument(
                "The segments to merge are not all committed or all uncommitted, or one of them "
                "is already in a merge.")};
        }
        return self.start_merge(self.inner_->merge_operations.track({target, std::move(ids)}));
    };
    Started started = QX_TRY(schedule_task<Started>(std::move(start)).wait());
    return TaskResult<SegmentMeta>(std::move(started));
}

Result<void> SegmentUpdater::commit_body(Opstamp opstamp,
                                         std::optional<std::string> payload) const {
    const Result<void> committed = [&]() -> Result<void> {
        std::vector<SegmentEntry> entries = QX_TRY(purge_deletes(opstamp));
        inner_->manager.commit(std::move(entries));
        return save_metas(opstamp, std::move(payload));
    }();
    // After a failed commit too: a delete file half written for a disk that is full would
    // otherwise keep it full. A failed collection leaves files behind for the next one.
    (void)garbage_collect_files(*this);
    QX_TRY(committed);
    consider_merge_options();
    return {};
}

Result<std::vector<SegmentEntry>> SegmentUpdater::purge_deletes(Opstamp target) const {
    std::vector<SegmentEntry> entries = inner_->manager.segment_entries();
    for (SegmentEntry& entry : entries) {
        const Segment segment(inner_->index, entry.meta());
        QX_TRY(advance_deletes(segment, entry, target));
    }
    return entries;
}

Result<void> SegmentUpdater::save_metas(Opstamp opstamp,
                                        std::optional<std::string> payload) const {
    if (!is_alive()) {
        return {};
    }
    std::vector<SegmentMeta> segments = inner_->manager.committed_segment_metas();
    std::stable_sort(segments.begin(), segments.end(),
                     [](const SegmentMeta& a, const SegmentMeta& b) {
                         return a.max_doc() > b.max_doc();
                     });
    auto meta = std::make_shared<const IndexMeta>(IndexMeta{
        .index_settings = inner_->index.settings(),
        .segments = std::move(segments),
        .schema = inner_->index.schema(),
        .opstamp = opstamp,
        .payload = std::move(payload),
    });
    QX_TRY(quarrix::save_metas(*meta, inner_->index.directory()));
    *inner_->active_meta.write(META_POISONED) = std::move(meta);
    return {};
}

std::set<std::filesystem::path> SegmentUpdater::list_files() const {
    std::set<std::filesystem::path> files;
    for (const SegmentMeta& meta : inner_->index.segment_meta_registry().list()) {
        for (const std::string& name : meta.list_files()) {
            files.insert(name);
        }
    }
    files.insert("meta.json");
    return files;
}

std::pair<std::vector<SegmentMeta>, std::vector<SegmentMeta>>
SegmentUpdater::get_mergeable_segments() const {
    std::unordered_set<SegmentId> in_merge;
    for (const MergeOperation& operation : inner_->merge_operations.list()) {
        in_merge.insert(operation.segment_ids().begin(), operation.segment_ids().end());
    }
    return inner_->manager.get_mergeable_segments(in_merge);
}

void SegmentUpdater::consider_merge_options() const {
    const auto [committed, uncommitted] = get_mergeable_segments();
    const std::shared_ptr<MergePolicy> policy = get_merge_policy();
    // Taken whether or not a merge follows: merges of uncommitted segments apply the deletes
    // up to this stamp.
    const Opstamp current_opstamp = inner_->stamper.stamp();
    std::vector<MergeOperation> operations;
    for (MergeCandidate& candidate : policy->compute_merge_candidates(uncommitted)) {
        operations.push_back(
            inner_->merge_operations.track({current_opstamp, std::move(candidate.segment_ids)}));
    }
    const Opstamp committed_opstamp = load_meta()->opstamp;
    for (MergeCandidate& candidate : policy->compute_merge_candidates(committed)) {
        operations.push_back(inner_->merge_operations.track(
            {committed_opstamp, std::move(candidate.segment_ids)}));
    }
    for (MergeOperation& operation : operations) {
        // Nobody waits for these merges: their result is dropped at once.
        if (Result<OneshotReceiver<Result<SegmentMeta>>> started = start_merge(std::move(operation));
            !started) {
            QX_LOG(Level::Warn, LOG_TARGET,
                   "Starting the merge failed for the following reason. This is not fatal. {}",
                   started.error().display());
        }
    }
}

Result<OneshotReceiver<Result<SegmentMeta>>> SegmentUpdater::start_merge(
    MergeOperation operation) const {
    QX_CHECK(!operation.segment_ids().empty(), "Segment_ids cannot be empty.");
    std::vector<SegmentEntry> entries =
        QX_TRY(inner_->manager.start_merge(operation.segment_ids()));
    QX_LOG(Level::Info, LOG_TARGET, "Starting merge  - {}", debug_segment_ids(operation));
    auto [sender, receiver] = oneshot<Result<SegmentMeta>>();
    inner_->merge_pool->spawn([ticket = MergeTasks::Ticket(inner_->merge_tasks), self = *this,
                               entries = std::move(entries), operation = std::move(operation),
                               sender = std::move(sender)]() mutable {
        // Locals end in reverse order: the ticket last.
        const MergeTasks::Ticket held = std::move(ticket);
        const SegmentUpdater updater = std::move(self);
        Result<SegmentEntry> merged =
            merge(updater.inner_->index, std::move(entries), operation.target_opstamp());
        if (!merged) {
            QX_LOG(Level::Warn, LOG_TARGET, "Merge of {} was cancelled: {}",
                   debug_segment_ids(operation), merged.error().debug());
            // The inputs are free for another merge before the waiter hears of this one's
            // end, and the waiter learns why (a damaged input names its file), not only that
            // the merge is gone.
            { const MergeOperation finished = std::move(operation); }
            sender.send(Err{std::move(merged.error())});
            return;
        }
        if (!updater.is_alive()) {
            // Nobody will record the merged segment: its files go before the answer does.
            const SegmentMeta meta = merged->meta();
            merged = Err{QuarrixError::system_error(std::string(KILLED))};
            remove_segment_files(updater.inner_->index, meta);
            sender.send(Err{std::move(merged.error())});
            return;
        }
        // The end runs on the updater's thread and answers the waiter itself, so that this
        // merge thread is free at once.
        updater.inner_->pool->spawn([ticket = MergeTasks::Ticket(updater.inner_->merge_tasks),
                                     self = updater, operation = std::move(operation),
                                     merged = std::move(*merged),
                                     sender = std::move(sender)]() mutable {
            const MergeTasks::Ticket held = std::move(ticket);
            const SegmentUpdater updater = std::move(self);
            const SegmentMeta meta = merged.meta();
            Result<void> ended = updater.end_merge(operation, std::move(merged));
            if (!ended) {
                sender.send(Err{std::move(ended.error())});
            } else {
                sender.send(Result<SegmentMeta>(meta));
            }
        });
    });
    return std::move(receiver);
}

Result<void> SegmentUpdater::end_merge(const MergeOperation& operation,
                                       SegmentEntry merged) const {
    QX_LOG(Level::Info, LOG_TARGET, "End merge {}", merged.meta().debug());
    // Only the stamp and payload are kept: the previous meta's segment descriptions must not
    // outlive the swap, or the collection below would keep the merged segments' files.
    Opstamp previous_opstamp = 0;
    std::optional<std::string> previous_payload;
    {
        const std::shared_ptr<const IndexMeta> previous = load_meta();
        previous_opstamp = previous->opstamp;
        previous_payload = previous->payload;
    }
    DeleteCursor cursor = merged.delete_cursor();
    if (cursor.load_block_if_required() && cursor.current_operation()->opstamp < previous_opstamp) {
        const Segment segment(inner_->index, merged.meta());
        if (Result<void> advanced = advance_deletes(segment, merged, previous_opstamp);
            !advanced) {
            QX_LOG(Level::Error, LOG_TARGET,
                   "Merge of {} was cancelled (advancing deletes failed): {}",
                   debug_segment_ids(operation), advanced.error().debug());
            return advanced;
        }
    }
    const RegisterKind kind = QX_TRY(inner_->manager.end_merge(operation.segment_ids(), merged));
    if (kind == RegisterKind::Committed) {
        QX_TRY(save_metas(previous_opstamp, std::move(previous_payload)));
    }
    consider_merge_options();
    (void)garbage_collect_files(*this);
    return {};
}

Result<SegmentEntry> merge(const Index& index, std::vector<SegmentEntry> entries, Opstamp target) {
    const Segment merged_segment = index.new_segment();
    QX_CHECK(!entries.empty(), "a merge needs at least one segment");
    for (SegmentEntry& entry : entries) {
        QX_TRY(advance_deletes(Segment(index, entry.meta()), entry, target));
    }
    DeleteCursor delete_cursor = entries.front().delete_cursor();
    std::vector<Segment> segments;
    for (const SegmentEntry& entry : entries) {
        segments.emplace_back(index, entry.meta());
        // A merge reads every input whole and writes it out under a fresh footer: damage it
        // did not check for here would pass for sound data from then on.
        QX_TRY(segments.back().verify_files());
    }
    Result<uint32_t> written = [&]() -> Result<uint32_t> {
        IndexMerger merger = QX_TRY(IndexMerger::open(index.schema(), index.settings(), segments));
        SegmentSerializer serializer = QX_TRY(SegmentSerializer::for_segment(merged_segment, true));
        return std::move(merger).write(std::move(serializer));
    }();
    release_free_heap();
    if (!written) {
        remove_segment_files(index, merged_segment.meta());
        return Err{std::move(written.error())};
    }
    const uint32_t max_doc = *written;
    SegmentMeta meta = index.segment_meta_registry().track(InnerSegmentMeta{
        .segment_id = merged_segment.id(),
        .max_doc = max_doc,
        .deletes = std::nullopt,
        .include_temp_doc_store = std::make_shared<std::atomic<bool>>(true),
    });
    return SegmentEntry(std::move(meta), std::nullopt, std::move(delete_cursor));
}

Result<GarbageCollectionResult> garbage_collect_files(const SegmentUpdater& updater) {
    QX_LOG(Level::Info, LOG_TARGET, "Running garbage collection");
    const ManagedDirectory directory = updater.index().directory();
    return directory.garbage_collect([&updater] { return updater.list_files(); });
}

}  // namespace quarrix
