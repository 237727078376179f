/*
 * Feeds files from a persistent queue into the content index. Producers push batches through the
 * enqueue function, and the loop pops up to 1,000 rows, indexes and commits them, and only then
 * deletes them from the queue. All sides share `CONTENT_QUEUE` under its lock, which the loop
 * releases while it indexes, so producers can go on adding. Initialising or resetting swaps the
 * queue in that slot, so each holder of the lock checks that one is present.
 */
#include "src/content_indexing.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/common/log.h"

#include "src/stop_flag.h"
#include "src/utils.h"

namespace vorlix::walk_exec {

namespace {

constexpr std::string_view TARGET = "vorlix::walk_exec";
constexpr std::string_view POISONED = "content queue lock poisoned";
constexpr size_t CHUNK = 50;
// A multiple of `CHUNK`, so the counter reaches it exactly, after the fourth chunk.
constexpr size_t COMMIT_EVERY = 200;
// The stop flag is read between batches, so this also bounds how many files are still indexed
// after a stop request.
constexpr uint32_t POP_LIMIT = 1'000;

using Guard = quarrix::Mutex<std::optional<ContentQueue>>::Guard;

Guard lock_queue() {
    return CONTENT_QUEUE->lock(POISONED);
}

// A missing queue and a failed count both read as 0, which the loop treats like an empty queue and
// ends on.
uint64_t count_or_zero() {
    Guard queue = lock_queue();
    if (!queue->has_value()) {
        return 0;
    }
    auto count = (*queue)->count();
    return count.has_value() ? count.value() : 0;
}

class StoreContentIndex final : public ContentIndex {
  public:
    explicit StoreContentIndex(idx_store::IdxStore& store) : store_(store) {}
    void update_content_batch(std::span<const QueuedFile> files) override {
        // The store takes a vector, so the span's files are copied for each chunk.
        store_.update_content_batch(std::vector<QueuedFile>(files.begin(), files.end()));
    }
    void commit() override { store_.commit(); }
    uint64_t num_docs() override { return store_.num_docs(); }

  private:
    idx_store::IdxStore& store_;
};

}  // namespace

ContentIndex* store_content_index() {
    auto& store = *idx_store::IDX_STORE;
    if (!store.has_value()) {
        QX_LOG(quarrix::Level::Error, TARGET, "索引存储不可用: {}", store.error());
        return nullptr;
    }
    // Lives as long as the store: for the rest of the process.
    static StoreContentIndex* index = new StoreContentIndex(**store);
    return index;
}

void content_indexing_loop(LoopTiming timing) {
    // Without a store the loop does not start, and the queued rows stay where they are.
    if (ContentIndex* index = store_content_index()) {
        content_indexing_loop(*index, timing);
    }
}

std::string content_queue_path() {
    return (std::filesystem::path(utils::data_dir()) / "vorlixcachedata" / "content_queue.db")
        .string();
}

void init_content_queue() {
    const std::string path = content_queue_path();
    QX_LOG(quarrix::Level::Info, TARGET, "🔧 正在初始化内容索引队列: {}", path);
    std::error_code ignored;
    // The error can be ignored here: if the folder is really missing, opening the database fails
    // next and is logged.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    auto opened = ContentQueue::open(path);
    if (!opened.has_value()) {
        QX_LOG(quarrix::Level::Error, TARGET, "❌ 初始化内容索引队列失败: {}",
               opened.error().message);
        // The slot is left untouched, so a queue opened earlier stays in use.
        return;
    }
    ContentQueue queue = std::move(opened).value();
    if (auto count = queue.count(); count.has_value() && count.value() != 0) {
        QX_LOG(quarrix::Level::Info, TARGET, "发现未完成的内容索引队列，剩余 {} 个文件",
               count.value());
    }
    {
        Guard slot = lock_queue();
        // Destroying a previous queue vacuums and closes its database, and this happens while the
        // lock is held.
        slot->reset();
        slot->emplace(std::move(queue));
    }
    QX_LOG(quarrix::Level::Info, TARGET, "✅ 内容索引队列初始化成功");
}

void reset_content_queue() {
    QX_LOG(quarrix::Level::Info, TARGET, "🔄 重置内容索引队列...");
    {
        Guard slot = lock_queue();
        // The old connection is closed before its file is deleted, so nothing is still writing to
        // it.
        slot->reset();
    }
    const std::string path = content_queue_path();
    std::error_code error;
    // `symlink_status` does not follow links, so a link whose target is gone still counts as
    // present and is removed.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        if (std::filesystem::remove(path, error)) {
            QX_LOG(quarrix::Level::Info, TARGET, "✅ 已删除旧的队列数据库");
        } else {
            QX_LOG(quarrix::Level::Warn, TARGET, "删除队列数据库文件失败: {}", error.message());
        }
        // The journal files belong to the deleted database; left behind they would be
        // replayed into the new one.
        std::filesystem::remove(path + "-wal", error);
        std::filesystem::remove(path + "-shm", error);
    }
    init_content_queue();
}

// Adds the files in one transaction, opening the queue once more if there is none. A failed push
// is logged and not retried, and since the transaction rolls back, none of that batch is queued.
void enqueue_files_for_content_indexing(std::span<const QueuedFile> files) {
    if (files.empty()) {
        return;
    }
    {
        // This block ends before `init_content_queue` is called, because that function takes the
        // same lock itself.
        Guard slot = lock_queue();
        if (slot->has_value()) {
            if (auto pushed = (*slot)->push_batch(files); pushed.has_value()) {
                QX_LOG(quarrix::Level::Info, TARGET, "✅ 成功添加 {} 个文件到内容索引队列",
                       files.size());
            } else {
                QX_LOG(quarrix::Level::Error, TARGET, "添加文件到内容索引队列失败: {}",
                       pushed.error().message);
            }
            return;
        }
        QX_LOG(quarrix::Level::Error, TARGET, "❌ 内容索引队列未初始化！尝试重新初始化...");
    }
    init_content_queue();
    Guard slot = lock_queue();
    // `init_content_queue` returns nothing, so the slot itself tells whether the reopening worked.
    if (!slot->has_value()) {
        QX_LOG(quarrix::Level::Error, TARGET, "❌ 重新初始化内容索引队列失败，文件将不会被加入队列");
        return;
    }
    if (auto pushed = (*slot)->push_batch(files); pushed.has_value()) {
        QX_LOG(quarrix::Level::Info, TARGET, "✅ 重新初始化后成功添加 {} 个文件", files.size());
    } else {
        QX_LOG(quarrix::Level::Error, TARGET, "重新初始化后仍然添加文件失败: {}",
               pushed.error().message);
    }
}

void index_content_batch(ContentIndex& index, std::span<const QueuedFile> files) {
    size_t since_commit = 0;
    size_t start = 0;
    // `start` never exceeds the size, so the unsigned subtraction cannot wrap. With 250 files,
    // four chunks bring the counter to 200 and trigger a commit, the fifth chunk follows, and
    // nothing is left over.
    while (files.size() - start >= CHUNK) {
        index.update_content_batch(files.subspan(start, CHUNK));
        start += CHUNK;
        since_commit += CHUNK;
        if (since_commit >= COMMIT_EVERY) {
            index.commit();
            since_commit = 0;
        }
    }
    if (start < files.size()) {
        index.update_content_batch(files.subspan(start));
    }
    // Unconditional, even for no files or right after a periodic commit: the caller deletes the
    // queue rows on return and relies on everything being committed by then.
    index.commit();
}

void content_indexing_loop(ContentIndex& index, LoopTiming timing) {
    std::this_thread::sleep_for(timing.start_delay);
    QX_LOG(quarrix::Level::Info, TARGET, "🚀 开始从队列中处理内容索引...");
    const uint64_t initial = count_or_zero();
    QX_LOG(quarrix::Level::Info, TARGET, "📊 队列中待处理文件数: {}", initial);
    if (initial == 0) {
        QX_LOG(quarrix::Level::Info, TARGET,
               "⚠️ "
               "队列为空，可能所有文件已被排除或没有文件需要索引内容");
        return;
    }
    const walk_exec::StopFlag stop = *SHOULD_STOP_INDEXING;
    const auto started = std::chrono::steady_clock::now();
    uint64_t processed = 0;
    while (true) {
        if (stop->load()) {
            QX_LOG(quarrix::Level::Info, TARGET,
                   "⚠️ 内容索引处理被停止，已处理 {} 个文件", processed);
            break;
        }
        content_queue::HandedOut batch;
        {
            // The guard covers the pop alone; indexing a batch under it would block every
            // producer.
            Guard slot = lock_queue();
            if (!slot->has_value()) {
                break;
            }
            auto popped = (*slot)->pop_batch(POP_LIMIT);
            if (!popped.has_value()) {
                QX_LOG(quarrix::Level::Error, TARGET, "从队列读取文件失败: {}",
                       popped.error().message);
                break;
            }
            batch = std::move(popped).value();
        }
        if (batch.files.empty()) {
            QX_LOG(quarrix::Level::Info, TARGET, "✅ 内容索引队列已全部处理完成");
            break;
        }
        // Must come before the removal below. If the process ends in between, the rows are still
        // in the database and the files are indexed again rather than lost.
        index_content_batch(index, batch.files);
        processed += batch.files.size();
        uint64_t remaining = 0;
        {
            Guard slot = lock_queue();
            // A queue replaced meanwhile (a reset) is not the one these rows came from.
            if (slot->has_value()) {
                // After a reset, the new queue sees a foreign serial in the batch and deletes
                // nothing. A failed removal is only logged: the queue's cursor has already passed
                // these rows, so this run does not receive them again.
                if (auto removed = (*slot)->remove_handed_out(batch); !removed.has_value()) {
                    QX_LOG(quarrix::Level::Error, TARGET, "从队列删除已处理文件失败: {}",
                           removed.error().message);
                }
                auto count = (*slot)->count();
                remaining = count.has_value() ? count.value() : 0;
            }
        }
        QX_LOG(quarrix::Level::Info, TARGET, "📊 内容索引进度: 已完成 {}，剩余 {} 个文件", processed,
               remaining);
        std::this_thread::sleep_for(timing.pause);
    }
    // A monotonic clock: setting the system clock back cannot make the time negative.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // 1,500 files in 3,000 ms give 1500 / 3.0 = 500 per second; a run under one millisecond
    // reports 0 instead of dividing by zero.
    const double rate =
        ms > 0 ? static_cast<double>(processed) / (static_cast<double>(ms) / 1000.0) : 0.0;
    QX_LOG(quarrix::Level::Info, TARGET, "✅ 内容索引处理完成: {} 个文件，耗时 {}ms ({:.2} 文件/秒)",
           processed, ms, rate);
}

}  // namespace vorlix::walk_exec
