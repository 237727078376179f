#include "engine/indexer/segment_updater.h"

#include <algorithm>
#include <atomic>

#include "engine/common/log.h"
#include "engine/common/sync.h"
#include "engine/common/thread.h"
#include "engine/common/thread_pool.h"
#include "engine/indexer/delete_application.h"
#include "engine/indexer/log_merge_policy.h"
#include "engine/indexer/segment_manager.h"

namespace quarrix {
namespace {

constexpr std::string_view LOG_TARGET = "quarrix::indexer::segment_updater";
constexpr std::string_view KILLED = "Segment updater killed";
constexpr std::string_view META_POISONED = "Failed to acquire the lock on the active meta";
constexpr std::string_view POLICY_POISONED = "Failed to acquire the lock on the merge policy";

bool on_updater_pool_thread() {
    const std::string& name = current_thread_name();
    return name.starts_with("segment_updater") || name.starts_with("merge_thread");
}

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
        if (on_updater_pool_thread()) {
            auto pools = std::make_shared<std::pair<std::unique_ptr<ThreadPool>,
                                                    std::unique_ptr<ThreadPool>>>(
                std::move(pool), std::move(merge_pool));
            spawn_thread("segment_updater_drop", [pools] { pools->first.reset(); });
        }
    }

    RwLock<std::shared_ptr<const IndexMeta>> active_meta;
    std::unique_ptr<ThreadPool> pool;
    std::unique_ptr<ThreadPool> merge_pool;
    Index index;
    SegmentManager manager;
    RwLock<std::shared_ptr<MergePolicy>> merge_policy;
    std::atomic<bool> killed{false};
    Stamper stamper;
};

Result<SegmentUpdater> SegmentUpdater::create(Index index,
                                              Stamper stamper,
                                              const DeleteCursor& delete_cursor) {
    const std::vector<SegmentMeta> segments = QX_TRY(index.searchable_segment_metas());
    std::unique_ptr<ThreadPool> pool;
    if (run_guarded(LOG_TARGET,
                    [&] { pool = std::make_unique<ThreadPool>("segment_updater", 1); })) {
        return Err{QuarrixError::system_error("Failed to spawn segment updater thread")};
    }
    std::unique_ptr<ThreadPool> merge_pool;
    if (run_guarded(LOG_TARGET,
                    [&] { merge_pool = std::make_unique<ThreadPool>("merge_thread", 4); })) {
        return Err{QuarrixError::system_error("Failed to spawn segment merging thread")};
    }
    IndexMeta meta = QX_TRY(load_metas(index.directory(), index.segment_meta_registry()));
    auto inner = std::make_shared<Inner>(std::move(index), std::move(stamper), segments,
                                         delete_cursor, std::move(meta));
    inner->pool = std::move(pool);
    inner->merge_pool = std::move(merge_pool);
    return SegmentUpdater(std::move(inner));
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

Result<void> SegmentUpdater::commit_body(Opstamp opstamp,
                                         std::optional<std::string> payload) const {
    std::vector<SegmentEntry> entries = QX_TRY(purge_deletes(opstamp));
    inner_->manager.commit(std::move(entries));
    QX_TRY(save_metas(opstamp, std::move(payload)));
    // A failed collection leaves files behind for the next one; the commit itself stands.
    (void)garbage_collect_files(*this);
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

void SegmentUpdater::consider_merge_options() const {
    // Taken whether or not a merge follows: merges of uncommitted segments apply the deletes
    // up to this stamp.
    (void)inner_->stamper.stamp();
}

Result<GarbageCollectionResult> garbage_collect_files(const SegmentUpdater& updater) {
    QX_LOG(Level::Info, LOG_TARGET, "Running garbage collection");
    const ManagedDirectory directory = updater.index().directory();
    return directory.garbage_collect([&updater] { return updater.list_files(); });
}

}  // namespace quarrix
