#include "src/indexing.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "engine/common/log.h"
#include "engine/common/thread.h"

#include "src/content_indexing.h"
#include "src/idx_store/idx_store.h"
#include "src/kv_store.h"
#include "src/stop_flag.h"
#include "src/utils.h"
#include "src/walk_exec.h"
#include "src/watch_exec.h"

namespace vorlix::indexing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarrix::Level;

constexpr std::string_view TARGET = "vorlix::indexing";
constexpr uint64_t MAX_AGE_SECONDS = 2'592'000;
// Seconds a reindex waits for the running passes, checking once a second.
constexpr int STOP_WAIT_SECONDS = 20;
constexpr int DELETE_ATTEMPTS = 3;

std::string index_folder() {
    return (fs::path(utils::data_dir()) / "vorlixcachedata" / "idx").string();
}

// The store, or nothing after an Error line when it could not be created: the run that asked
// for it ends there.
idx_store::IdxStore* store() {
    auto& made = *idx_store::IDX_STORE;
    if (!made) {
        QX_LOG(Level::Error, TARGET, "索引库不可用: {}", made.error());
        return nullptr;
    }
    return made->get();
}

bool stop_requested() {
    return (*walk_exec::SHOULD_STOP_INDEXING)->load();
}

void store_index_time(walk_metrics::Clock now) {
    (*kv_store::CONF_STORE).put_str("last_index_ts", std::to_string(now()));
}

// One attempt: the folder is first moved aside in one step, since a writer of the old index
// may still add a file to it, which would make emptying it in place fail half way.
std::error_code delete_folder(const std::string& path) {
    static std::atomic<uint32_t> serial{0};
    std::error_code ec;
    // A folder that is not there is as good as deleted.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) {
        return {};
    }
    const std::string aside = fmt::format("{}.cleared-{}-{}", path, ::getpid(), serial++);
    fs::rename(path, aside, ec);
    if (ec) {
        fs::remove_all(path, ec);
        return ec;
    }
    // The index folder is gone under its name already; what cannot be removed of the aside
    // copy is only space.
    if (std::error_code left; fs::remove_all(aside, left) == static_cast<std::uintmax_t>(-1)) {
        QX_LOG(Level::Warn, TARGET, "删除旧索引目录残留失败: {} -> {}", aside, left.message());
    }
    return {};
}

// Deletes, retrying twice; true when the folder is gone.
bool delete_index_folder(const std::string& path) {
    for (int attempt = 1; attempt <= DELETE_ATTEMPTS; ++attempt) {
        const std::error_code ec = delete_folder(path);
        if (!ec) {
            QX_LOG(Level::Info, TARGET, "已删除旧索引目录: {} (尝试 {}/3)", path, attempt);
            std::this_thread::sleep_for(300ms);
            return true;
        }
        if (attempt < DELETE_ATTEMPTS) {
            QX_LOG(Level::Warn, TARGET, "删除索引目录失败（尝试 {}/3）: {} -> {}，等待后重试...",
                   attempt, path, ec.message());
            std::this_thread::sleep_for(500ms);
        } else {
            QX_LOG(Level::Warn, TARGET, "删除旧索引目录失败（最终失败）: {} -> {}", path,
                   ec.message());
        }
    }
    return false;
}

// After a clearing: a new empty index where the folder is gone; where it could not be
// deleted, the old records are dropped by a rebuild of what is left, so that a cleared index
// never still answers with them.
void reopen_after_clear(idx_store::IdxStore& store, bool deleted) {
    store.reload_index(!deleted);
}

// Waits for every walk and content thread to return, once a second up to the limit.
void wait_for_passes() {
    for (int second = 1;; ++second) {
        if (walk_exec::wait_until_no_pass_runs(1s)) {
            QX_LOG(Level::Info, TARGET, "✅ 索引任务已成功停止（等待 {} 秒）", second);
            return;
        }
        if (second == STOP_WAIT_SECONDS) {
            QX_LOG(Level::Info, TARGET,
                   "⚠️ 等待索引停止超时（{} 秒），强制继续", STOP_WAIT_SECONDS);
            return;
        }
        QX_LOG(Level::Info, TARGET, "⏳ 等待索引任务停止... ({}/{}s)", second, STOP_WAIT_SECONDS);
    }
}

void rebuild_walk(const std::shared_ptr<event_sink::EventSink>& sink, walk_metrics::Clock now) {
    QX_LOG(Level::Info, TARGET, "步骤 4/4: 后台线程开始执行重新索引...");
    walk_metrics::WALK_METRICS->write("walk metrics lock poisoned")->reset_progress();
    idx_store::indexing::IS_FULL_INDEXING = true;
    walk_exec::run();
    if (stop_requested()) {
        // A later reindex stopped this walk and has cleared, or is about to clear: whatever
        // this one wrote now would describe an index that no longer exists.
        QX_LOG(Level::Info, TARGET, "重新索引被新的请求中断");
        return;
    }
    store_index_time(now);
    idx_store::indexing::IS_FULL_INDEXING = false;
    walk_metrics::WALK_METRICS->write("walk metrics lock poisoned")->end_of_no_reindex();
    sink->emit("reindex_completed", event_sink::Payload{"重新索引已完成"});
    QX_LOG(Level::Info, TARGET, "重新索引完成");
}

// The start-up run up to the watcher.
void startup_pass(idx_store::IdxStore& store, const RunSeams& seams) {
    QX_LOG(Level::Info, TARGET, "housekeeping...");
    bool cleared = false;
    bool deleted = true;
    auto& conf = *kv_store::CONF_STORE;
    if (conf.get_str("reindex")) {
        deleted = clear();
        cleared = true;
        QX_LOG(Level::Info, TARGET, "detect reindex sign");
    } else {
        QX_LOG(Level::Info, TARGET, "no need to reindex");
        const auto version = conf.get_str("version");
        if (!version) {
            deleted = clear();
            cleared = true;
            QX_LOG(Level::Info, TARGET, "init version {}", VERSION);
        } else if (*version == VERSION) {
            QX_LOG(Level::Info, TARGET, "no need to clean, current version:{}", VERSION);
        } else {
            deleted = clear();
            cleared = true;
            QX_LOG(Level::Info, TARGET, "clean old version cachedata");
        }
    }
    if (cleared) {
        reopen_after_clear(store, deleted);
    }

    const bool full = full_pass_needed(conf.get_str("last_index_ts"), seams.now());
    QX_LOG(Level::Info, TARGET, "need reindex: {}", full);
    bool walked = false;
    if (full) {
        walk_metrics::WALK_METRICS->write("walk metrics lock poisoned")->reset_progress();
        QX_LOG(Level::Info, TARGET, "开始全量索引...");
        walk_exec::run();
        walked = true;
    } else {
        const walk_metrics::WalkMatrix matrix = walk_exec::get_walk_matrix();
        QX_LOG(Level::Info, TARGET, "当前索引进度: {}%, 已索引文件: {}", matrix.percent,
               matrix.indexed_files);
        if (matrix.percent >= 1 && matrix.percent <= 99) {
            QX_LOG(Level::Info, TARGET, "检测到未完成的索引任务，继续索引...");
            walk_exec::run();
            walked = true;
        } else {
            QX_LOG(Level::Info, TARGET, "索引已完成或无需索引");
            // A process ended during the content pass leaves its files queued, and only a
            // walk would otherwise start the thread that reads them.
            walk_exec::resume_content_pass();
        }
    }
    if (walked && stop_requested()) {
        // A reindex stopped the walk and clears once this pass has returned: the time, the
        // flag and the progress are its own to write.
        QX_LOG(Level::Info, TARGET, "索引被重新索引请求中断，交由重新索引继续");
        return;
    }
    if (walked) {
        store_index_time(seams.now);
        QX_LOG(Level::Info, TARGET, "{}", full ? "walk exec done" : "继续索引完成");
    }
    QX_LOG(Level::Info, TARGET, "索引完成，总文件数: {}", store.num_docs());
    idx_store::indexing::IS_FULL_INDEXING = false;
    store.reload_reader();
    walk_metrics::WALK_METRICS->write("walk metrics lock poisoned")->end_of_no_reindex();
}

}  // namespace

std::optional<uint64_t> parse_index_time(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool full_pass_needed(const std::optional<std::string>& stored, uint64_t now) {
    const auto last = stored ? parse_index_time(*stored) : std::nullopt;
    // Unsigned on purpose: a time ahead of the clock (set back since) counts as too old.
    return !last || now - *last > MAX_AGE_SECONDS;
}

bool clear() {
    QX_LOG(Level::Info, TARGET, "开始清理旧索引...");
    if (idx_store::IdxStore* index = store()) {
        index->commit();
    }
    std::this_thread::sleep_for(200ms);
    const bool deleted = delete_index_folder(index_folder());
    auto& conf = *kv_store::CONF_STORE;
    conf.clear_all();
    conf.put_str("version", VERSION);
    walk_metrics::WALK_METRICS->write("walk metrics lock poisoned")->reset_progress();
    QX_LOG(Level::Info, TARGET, "索引清理完成，已准备好重新索引");
    return deleted;
}

void do_run() {
    do_run(RunSeams{});
}

void do_run(const RunSeams& seams) {
    // Counted as a running pass to its end, the clearing included: a reindex waits for it
    // rather than clearing beside it.
    walk_exec::RunningPass pass;
    idx_store::IdxStore* index = store();
    if (index == nullptr) {
        return;
    }
    startup_pass(*index, seams);
    QX_LOG(Level::Info, TARGET, "start fs watch");
    watch_exec::run(seams.watch_root, seams.watch);
}

void reindex_with_events(std::shared_ptr<event_sink::EventSink> sink) {
    reindex_with_events(std::move(sink), RunSeams{});
}

void reindex_with_events(std::shared_ptr<event_sink::EventSink> sink, const RunSeams& seams) {
    QX_LOG(Level::Info, TARGET, "开始立即重新索引（带事件通知）...");
    QX_LOG(Level::Info, TARGET, "步骤 1/4: 停止所有正在进行的索引任务...");
    walk_exec::request_stop_indexing();
    wait_for_passes();

    sink->emit("reindex_started", event_sink::Payload{"重新索引已开始"});
    QX_LOG(Level::Info, TARGET, "步骤 2/4: 清理旧索引数据...");
    const bool deleted = clear();
    if (idx_store::IdxStore* index = store()) {
        reopen_after_clear(*index, deleted);
    }
    walk_exec::reset_content_queue();
    sink->emit("index_cleared", event_sink::Payload{"索引已清理，请更新状态"});
    QX_LOG(Level::Info, TARGET, "旧索引数据已清理");

    QX_LOG(Level::Info, TARGET, "步骤 3/4: 准备开始新的索引任务...");
    (*walk_exec::SHOULD_STOP_INDEXING)->store(false);
    // Counted from before the thread starts until its last write: a later reindex waits for
    // it instead of clearing beside it.
    auto pass = std::make_unique<walk_exec::RunningPass>();
    quarrix::spawn_thread("reindex", [sink = std::move(sink), now = seams.now,
                                      pass = std::move(pass)] { rebuild_walk(sink, now); });
}

}  // namespace vorlix::indexing
