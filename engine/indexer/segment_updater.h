// The one place where the set of segments of an index changes: worker segments are added,
// commits are recorded in meta.json and unused files collected, all as tasks run one at a time
// on a single thread; merges run beside it on their own pool.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/common/oneshot.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/core/index.h"
#include "engine/core/index_meta.h"
#include "engine/directory/managed_directory.h"
#include "engine/indexer/delete_queue.h"
#include "engine/indexer/merge_operation.h"
#include "engine/indexer/merge_policy.h"
#include "engine/indexer/operation_stamper.h"
#include "engine/indexer/segment_entry.h"

namespace quarrix {

// The result of a segment-updater task, waited for by whoever scheduled it.
template <class T>
class TaskResult {
  public:
    static TaskResult ready(Result<T> result) { return TaskResult(std::move(result)); }
    explicit TaskResult(OneshotReceiver<Result<T>> receiver) : receiver_(std::move(receiver)) {}

    // Blocks until the task has ended. Never call it from a thread of the updater's pools.
    Result<T> wait() &&;

  private:
    explicit TaskResult(Result<T> result) : ready_(std::move(result)) {}

    std::optional<Result<T>> ready_;
    std::optional<OneshotReceiver<Result<T>>> receiver_;
};

// A cheap, shared handle: the index writer, every worker and every running task hold copies.
class SegmentUpdater {
  public:
    static Result<SegmentUpdater> create(Index index,
                                         Stamper stamper,
                                         const DeleteCursor& delete_cursor);

    TaskResult<void> schedule_add_segment(SegmentEntry entry) const;
    // Applies the deletes up to `opstamp`, makes every known segment committed, writes
    // meta.json, collects unused files and considers merges.
    TaskResult<void> schedule_commit(Opstamp opstamp, std::optional<std::string> payload) const;
    // Starts one merge of the given segments, all committed or all uncommitted and none in a
    // merge already (else InvalidArgument, and nothing starts), as the merge policy's merges
    // run; waits only for the start. The result is the merged segment's description once it
    // has replaced the inputs, or the failure of its end; a merge cancelled on the way ends as
    // the unanswered-task SystemError.
    Result<TaskResult<SegmentMeta>> schedule_merge(std::vector<SegmentId> segment_ids) const;

    // Collects every managed file that no segment uses, on the updater's thread: what a failed
    // commit or segment left behind.
    TaskResult<void> schedule_garbage_collection() const;
    // Blocks until no merge is queued or running, including those that the ends of merges
    // start, and none holds anything of this updater any more. Never call it from a thread of
    // the updater's pools, nor while a task that could start a merge is still to come.
    void wait_merging_threads() const;

    // From now on tasks are refused and nothing is saved. Never undone.
    void kill() const;
    bool is_alive() const;

    const Index& index() const;
    // The meta last written, or read at creation.
    std::shared_ptr<const IndexMeta> load_meta() const;
    std::shared_ptr<MergePolicy> get_merge_policy() const;
    // The files of every registered segment description, and meta.json.
    std::set<std::filesystem::path> list_files() const;
    // Writes the committed segments, largest first, to meta.json; does nothing once killed.
    Result<void> save_metas(Opstamp opstamp, std::optional<std::string> payload) const;

  private:
    struct Inner;
    explicit SegmentUpdater(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

    template <class T, class F>
    TaskResult<T> schedule_task(F body) const;
    Result<std::vector<SegmentEntry>> purge_deletes(Opstamp target) const;
    void consider_merge_options() const;
    std::pair<std::vector<SegmentMeta>, std::vector<SegmentMeta>> get_mergeable_segments() const;
    Result<OneshotReceiver<Result<SegmentMeta>>> start_merge(MergeOperation operation) const;
    Result<void> end_merge(const MergeOperation& operation, SegmentEntry merged) const;
    Result<void> commit_body(Opstamp opstamp, std::optional<std::string> payload) const;

    std::shared_ptr<Inner> inner_;
};

template <class T>
Result<T> TaskResult<T>::wait() && {
    if (ready_) {
        return std::move(*ready_);
    }
    std::optional<Result<T>> result = receiver_->recv();
    if (!result) {
        return Err{QuarrixError::system_error(
            "A segment_updater future did not success. This should never happen.")};
    }
    return std::move(*result);
}

// Writes the entries' segments, deletes applied up to `target`, as one new segment.
Result<SegmentEntry> merge(const Index& index, std::vector<SegmentEntry> entries, Opstamp target);

// Collects every managed file that the updater's living files do not name.
Result<GarbageCollectionResult> garbage_collect_files(const SegmentUpdater& updater);

}  // namespace quarrix
