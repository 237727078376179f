/*
 * Fills the file name index from disk and then hands over to the content indexing thread. run()
 * walks the home folder first and after it each entry of the top folder. Every root goes through
 * walk_root and walk_with_mode, where a Walker yields items and Batches sends names to the index
 * store and files to the content queue. A finished root is marked in CONF_STORE so that later
 * passes skip it. The shared stop flag is checked between items and between roots, and a count of
 * running passes lets other code wait until all is quiet.
 */
#include "src/walk_exec.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/common/sync.h"
#include "engine/common/thread.h"

#include "src/idx_store/idx_store.h"
#include "src/kv_store.h"
#include "src/stop_flag.h"
#include "src/user_setting.h"
#include "src/utils.h"

namespace vorlix::walk_exec {

namespace {

using quarrix::Level;
using walk_metrics::WALK_METRICS;

constexpr std::string_view TARGET = "vorlix::walk_exec";
constexpr std::string_view MODE = "快速模式";
// Followed by the root's path as the walk spells it, so a mark only counts for exactly that
// spelling.
constexpr std::string_view MARK = "walk:stat:";
constexpr std::string_view METRICS_POISONED = "walk metrics lock poisoned";
constexpr std::string_view SETTING_POISONED = "user setting lock poisoned";
constexpr size_t NAME_BATCH = 100;
// Counted in steps of NAME_BATCH, so a commit comes with every fifth batch; keep it a multiple of
// that size.
constexpr size_t COMMIT_EVERY = 500;
constexpr size_t QUEUE_BATCH = 1'000;

// Allocated once and never freed, so a thread still running while the process shuts down can go on
// using the lock. pass_count() does the same.
quarrix::Mutex<WalkConfig>& config_slot() {
    static quarrix::Mutex<WalkConfig>* slot = new quarrix::Mutex<WalkConfig>(WalkConfig{});
    return *slot;
}

// `running` is only touched with `mutex` held; `idle` is signalled when it falls to 0.
struct PassCount {
    std::mutex mutex;
    std::condition_variable idle;
    uint32_t running = 0;
};

PassCount& pass_count() {
    static PassCount* count = new PassCount();
    return *count;
}

// Puts the user into the first "{}" of each template: "/Users/{}/Library" with "ann" becomes
// "/Users/ann/Library". A template without the mark is passed on unchanged.
std::vector<std::string> with_user(std::initializer_list<std::string_view> templates,
                                   const std::string& user) {
    std::vector<std::string> out;
    for (std::string_view text : templates) {
        std::string prefix(text);
        if (const size_t at = prefix.find("{}"); at != std::string::npos) {
            prefix.replace(at, 2, user);
        }
        out.push_back(std::move(prefix));
    }
    return out;
}

std::string slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The bytes as UTF-8, each byte that is not part of a well-formed sequence shown as U+FFFD.
std::string lossy(std::string_view text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        const uint32_t code = utils::next_code_point(text, at);
        if (code >= utils::NOT_UTF8) {
            // A failed read moves one byte, so a three-byte character cut after its second byte
            // shows up as two replacement signs.
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

bool should_stop() {
    return (*SHOULD_STOP_INDEXING)->load();
}

// Null means that the store could not be opened and that this has been logged; callers just give
// up. The pointer stays the property of IDX_STORE.
idx_store::IdxStore* store_or_log() {
    auto& store = *idx_store::IDX_STORE;
    if (!store.has_value()) {
        QX_LOG(Level::Error, TARGET, "索引存储不可用: {}", store.error());
        return nullptr;
    }
    return store->get();
}

// The settings lock is held for this one test only, not for the walk that may follow.
bool excluded_by_user(const std::string& path) {
    return user_setting::USER_SETTING->read(SETTING_POISONED)->should_exclude_path(path);
}

std::string mark_of(const std::string& root) {
    return std::string(MARK) + root;
}

// What one walk sends on: names to the store 100 at a time (a commit after every 500), files
// to the content queue 1,000 at a time.
class Batches {
  public:
    // Nothing is sent on destruction. The owner has to end with flush_stopped(), or with
    // flush_names(), a commit and the queueing of files(); otherwise the last partial batches are
    // lost. The store must outlive the object.
    Batches(idx_store::IdxStore& store, AddMode mode) : store_(store), mode_(mode) {}

    void add(walker::Item& item, int32_t items) {
        const bool is_dir = item.kind == walker::Kind::Folder;
        // An owned copy, because file_ext returns a view into the name that is moved away below.
        // Folders get an extension too.
        std::string ext(utils::file_ext(item.name));
        if (!is_dir) {
            // Copies the path and name, and has to come before the entry below, which moves both
            // out of the item.
            files_.push_back(QueuedFile{item.path, ext, item.name});
            if (files_.size() >= QUEUE_BATCH) {
                enqueue_files_for_content_indexing(files_);
                files_.clear();
            }
        }
        names_.push_back(
            FileEntry{std::move(item.name), std::move(item.path), is_dir, std::move(ext)});
        if (names_.size() >= NAME_BATCH) {
            send_names();
            since_commit_ += NAME_BATCH;
            if (since_commit_ >= COMMIT_EVERY) {
                store_.commit();
                // `items` counts what the walk has met, skipped entries included, so it can be
                // higher than the number of records sent.
                QX_LOG(Level::Info, TARGET, "中间提交 ({}): 已索引 {} 个文件", MODE, items);
                since_commit_ = 0;
            }
        }
    }

    // A stop: what is there goes on, without its progress.
    void flush_stopped() {
        if (!names_.empty()) {
            add_to_store();
            store_.commit();
        }
        if (!files_.empty()) {
            enqueue_files_for_content_indexing(files_);
        }
    }

    // Does not commit: the caller does so afterwards.
    void flush_names() {
        if (!names_.empty()) {
            send_names();
        }
    }

    std::vector<QueuedFile>& files() { return files_; }

  private:
    void add_to_store() {
        if (mode_ == AddMode::Replace) {
            store_.replace_batch_fast(names_);
        } else {
            store_.add_batch_fast(names_);
        }
    }

    void send_names() {
        add_to_store();
        // The size has to be read before the list is cleared. The progress counter thus moves in
        // whole batches, not with each file.
        WALK_METRICS->write(METRICS_POISONED)->add_indexed_files(names_.size());
        names_.clear();
    }

    idx_store::IdxStore& store_;
    AddMode mode_;
    std::vector<FileEntry> names_;
    std::vector<QueuedFile> files_;
    // Names sent since the last commit.
    size_t since_commit_ = 0;
};

// Walks one root and marks it when the walk ran to its end and the index grew. False when a
// stop cut the walk short.
bool walk_root(idx_store::IdxStore& store,
               const std::string& root,
               const std::vector<std::string>& prefixes,
               AddMode mode,
               std::string_view done_line,
               std::string_view retry_line) {
    // The count covers the whole store, not this root: 1,200 before and 1,450 after means 250 new
    // records.
    const uint64_t before = store.num_docs();
    if (!walk_with_mode(root, prefixes, mode)) {
        return false;
    }
    const uint64_t after = store.num_docs();
    // A root that gave nothing new, for example because it could not be read, stays unmarked and
    // is tried again by the next pass.
    if (after > before) {
        kv_store::CONF_STORE->put_str(mark_of(root), "1");
        // The format is chosen by the caller and therefore checked at run time. It gets the root
        // as argument 0 and the count as argument 1; the line for the home folder uses only the
        // count.
        QX_LOG(Level::Info, TARGET, fmt::runtime(done_line), root, after - before);
    } else {
        QX_LOG(Level::Info, TARGET, fmt::runtime(retry_line), root);
    }
    return true;
}

void start_content_thread(const LoopTiming& timing) {
    QX_LOG(Level::Info, TARGET, "📁 文件名索引完成，启动内容索引处理线程...");
    // Counted from here, so that the pass and its content thread never both look finished.
    auto pass = std::make_unique<RunningPass>();
    // The timing is copied because the thread outlives the caller's config. The pass moves into
    // the closure and is counted off when that is destroyed.
    quarrix::spawn_thread("content-indexing",
                          [timing, pass = std::move(pass)] { content_indexing_loop(timing); });
}

void open_content_queue() {
    bool queue_missing = false;
    {
        // The lock covers only the look at the slot and is released before init_content_queue() is
        // called.
        auto slot = CONTENT_QUEUE->lock("content queue lock poisoned");
        queue_missing = !slot->has_value();
    }
    if (queue_missing) {
        init_content_queue();
    } else {
        QX_LOG(Level::Info, TARGET, "✅ 内容索引队列已存在，跳过初始化");
    }
}

}  // namespace

// Matched as plain text from the start of the path, so "/Users/ann/Library" already covers the
// longer entries below it.
std::vector<std::string> home_prefixes(const std::string& user) {
    return with_user(
        {"/Users/{}/Library/Calendars", "/Users/{}/Library/Reminders", "/Users/{}/Library",
         "/Users/{}/Applications", "/Users/{}/Library/Application Support/AddressBook"},
        user);
}

// The home folder comes first because it has its own walk, and the walk of "/Users" must not enter
// it again. The entry under /System/Volumes/Data is the same home seen through the macOS data
// volume. A listed folder is still walked as a root, but its child "/System/Library" starts with
// "/System" and is not entered.
std::vector<std::string> root_prefixes(const std::string& home, const std::string& user) {
    std::vector<std::string> out{home};
    for (std::string& prefix :
         with_user({"/System", "/Library", "/Applications", "/proc", "/var", "/private", "/opt",
                    "/tmp", "/usr", "/System/Volumes/Data/Users/{}",
                    // The kernel's and the running system's own trees on Linux.
                    "/sys", "/dev", "/run"},
                   user)) {
        out.push_back(std::move(prefix));
    }
    return out;
}

void set_walk_config(WalkConfig config) {
    *config_slot().lock("walk config lock poisoned") = std::move(config);
}

// Returns a copy, so a pass that has started keeps its config when another one is set.
WalkConfig walk_config() {
    return *config_slot().lock("walk config lock poisoned");
}

RunningPass::RunningPass() {
    PassCount& count = pass_count();
    std::lock_guard lock(count.mutex);
    ++count.running;
}

RunningPass::~RunningPass() {
    PassCount& count = pass_count();
    std::lock_guard lock(count.mutex);
    // Only the last pass to end wakes the waiters, and it does so with the lock held.
    if (--count.running == 0) {
        count.idle.notify_all();
    }
}

uint32_t running_passes() {
    PassCount& count = pass_count();
    std::lock_guard lock(count.mutex);
    return count.running;
}

// Returns at once when nothing runs, and false when the limit passes first. True describes the
// moment of the check: a new pass may start right after it.
bool wait_until_no_pass_runs(std::chrono::milliseconds limit) {
    PassCount& count = pass_count();
    std::unique_lock lock(count.mutex);
    return count.idle.wait_for(lock, limit, [&] { return count.running == 0; });
}

std::string home_dir() {
    // An empty HOME counts as unset and leads to the password database.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        QX_CHECK(utils::is_utf8(home), "the home folder is not UTF-8");
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to suggest; the buffer then starts at 16,384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16'384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means that the entry did not fit, so the buffer doubles and the lookup runs again.
    // Any other outcome ends the loop and is judged by `found`.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    QX_CHECK(found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0',
             "no home folder for this user");
    QX_CHECK(utils::is_utf8(found->pw_dir), "the home folder is not UTF-8");
    // pw_dir points into the local buffer; the returned string copies it before the buffer goes
    // away.
    return found->pw_dir;
}

walk_metrics::WalkMatrix get_walk_matrix() {
    idx_store::IdxStore* store = store_or_log();
    // Read before the metrics lock is taken. Without a store the view is built for 0 documents.
    const uint64_t docs = store != nullptr ? store->num_docs() : 0;
    return WALK_METRICS->write(METRICS_POISONED)->view(docs);
}

// Compiled anew for every root, so a pattern changed during a pass takes effect from the next root
// on.
std::optional<glob::GlobSet> user_glob_set() {
    auto settings = user_setting::USER_SETTING->read(SETTING_POISONED);
    return glob::GlobSet::compile_valid(settings->exclude_index_path);
}

walker::Walker build_walk_dir(const std::string& root,
                              std::vector<std::string> excluded_prefixes,
                              std::optional<glob::GlobSet> globs) {
    // Copies of the callback share one constant list. It is owned here, so the callback stays
    // valid after this function returns.
    auto shared =
        std::make_shared<const std::pair<std::vector<std::string>, std::optional<glob::GlobSet>>>(
            std::move(excluded_prefixes), std::move(globs));
    walker::Options options;
    options.prune = [shared](std::string_view folder, std::vector<walker::Child>& children) {
        const auto& [prefixes, set] = *shared;
        std::string path;
        for (walker::Child& child : children) {
            // Only a folder is ever descended: files need no test.
            if (child.error != 0 || child.kind != walker::Kind::Folder) {
                continue;
            }
            path.assign(folder);
            // The root folder already ends in a slash: "/" and "usr" give "/usr".
            if (path.empty() || path.back() != '/') {
                path += '/';
            }
            path += child.name;
            if (!utils::is_utf8(path)) {
                // A path that is not UTF-8 is tested as empty text, which no non-empty prefix can
                // match.
                path.clear();
            }
            std::replace(path.begin(), path.end(), '\\', '/');
            // The user's patterns come first; a match on either list is enough to keep the walk
            // out of the folder.
            if (set && set->is_match(path)) {
                child.descend = false;
                continue;
            }
            for (const std::string& prefix : prefixes) {
                if (path.starts_with(prefix)) {
                    child.descend = false;
                    break;
                }
            }
        }
    };
    return walker::Walker(root, std::move(options));
}

// False stands for a stop alone. A store that is not available gives true, so the caller must not
// take true as proof that anything was indexed.
bool walk_with_mode(const std::string& root,
                    const std::vector<std::string>& excluded_prefixes,
                    AddMode mode) {
    const auto started = std::chrono::system_clock::now();
    QX_LOG(Level::Info, TARGET, "start travel {} ({})", root, MODE);
    idx_store::IdxStore* store = store_or_log();
    if (store == nullptr) {
        return true;
    }
    walker::Walker walk = build_walk_dir(root, excluded_prefixes, user_glob_set());
    Batches batches(*store, mode);
    // The flag's handle is taken once, while its value is read anew for every item.
    const StopFlag stop = *SHOULD_STOP_INDEXING;
    int32_t items = 0;
    walker::Item item;
    while (walk.next(item)) {
        // The item just fetched is dropped. That loses nothing for good, since a stopped root gets
        // no mark and is walked again.
        if (stop->load()) {
            QX_LOG(Level::Info, TARGET, "⚠️ 文件遍历被停止，已处理 {} 个条目",
                   items);
            batches.flush_stopped();
            return false;
        }
        ++items;
        if (item.error != 0) {
            // A folder without read permission, or one too deep for the system to open: its
            // name is recorded, what lies beneath is not.
            QX_LOG(Level::Warn, TARGET, "无法读取，已跳过: {} ({})", lossy(item.path),
                   std::strerror(item.error));
            continue;
        }
        if (!utils::is_utf8(item.path)) {
            QX_LOG(Level::Warn, TARGET, "跳过非 UTF-8 路径: {}", lossy(item.path));
            continue;
        }
        batches.add(item, items);
    }
    batches.flush_names();
    // Taken before the commit, so the logged time leaves out the final write to the store.
    const auto ended = std::chrono::system_clock::now();
    // The last names are committed before their files enter the content queue below.
    store->commit();
    // The system clock may be set back during a walk, hence the floor at 0.
    const auto spent = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(ended - started).count());
    QX_LOG(Level::Info, TARGET, "travel {} ({}) spent {}ms, cnt {}", root, MODE, spent, items);
    if (!batches.files().empty()) {
        QX_LOG(Level::Info, TARGET, "将剩余 {} 个文件加入内容索引队列", batches.files().size());
        enqueue_files_for_content_indexing(batches.files());
    }
    return true;
}

void run() {
    run(walk_config());
}

void resume_content_pass() {
    resume_content_pass(walk_config());
}

// Picks up a queue that an earlier run left behind, without walking anything. A queue that is
// missing or cannot be counted is treated as empty, and no thread is started.
void resume_content_pass(const WalkConfig& config) {
    if (should_stop()) {
        return;
    }
    open_content_queue();
    uint64_t queued = 0;
    {
        auto slot = CONTENT_QUEUE->lock("content queue lock poisoned");
        if (slot->has_value()) {
            auto count = (*slot)->count();
            queued = count.has_value() ? count.value() : 0;
        }
    }
    if (queued == 0) {
        return;
    }
    QX_LOG(Level::Info, TARGET, "上次的内容索引未完成，继续处理队列中的 {} 个文件", queued);
    start_content_thread(config.content_timing);
}

void run(const WalkConfig& config) {
    if (should_stop()) {
        QX_LOG(Level::Info, TARGET, "索引任务已被停止请求取消");
        return;
    }
    // Held until the function returns. The content thread's own count is added before that, so the
    // number goes from 1 to 2 and back to 1 without touching 0, and no waiter wakes in between.
    const RunningPass pass;
    open_content_queue();
    idx_store::IdxStore* store = store_or_log();
    if (store == nullptr) {
        return;
    }
    // From an empty index a walk only adds; over records an earlier pass left, each entry's
    // old record goes first, so that no entry is recorded twice.
    const AddMode mode = store->num_docs() == 0 ? AddMode::Add : AddMode::Replace;
    const std::string home = slashes(config.home_folder.empty() ? home_dir() : config.home_folder);
    // "/Users/ann" gives "ann", which fills the prefix templates.
    const std::string user = utils::path2name(home);
    WALK_METRICS->write(METRICS_POISONED)->start_home();
    bool stopped = false;
    if (excluded_by_user(home)) {
        QX_LOG(Level::Info, TARGET, "skip walk home {}", home);
    } else {
        QX_LOG(Level::Info, TARGET, "start walk home {}", home);
        if (kv_store::CONF_STORE->get_str(mark_of(home))) {
            QX_LOG(Level::Info, TARGET, "home walked {}", home);
        } else {
            // The walk's first item is the home folder's own record; adding one beforehand
            // would leave it in the index twice, and every search for it would show it twice.
            std::vector<std::string> home_list = config.home_list.value_or(home_prefixes(user));
            // The program's own folder (the index, the queue, the log) sits in the home folder,
            // where the macOS prefixes above do not reach it on other systems.
            home_list.push_back(utils::data_dir());
            stopped = !walk_root(*store, home, home_list, mode,
                                 "home 目录快速索引完成，新增 {1} 个文件（内容将在后台索引）",
                                 "home 目录未索引到新文件，将在下次重试");
        }
    }
    // Reached on every way through the branch above, skipped and stopped included, so the home
    // phase never stays open in the metrics.
    WALK_METRICS->write(METRICS_POISONED)->end_home();
    if (stopped) {
        return;
    }
    QX_LOG(Level::Info, TARGET, "start walk root {}", home);
    const std::vector<std::string> entries = utils::subs(config.top_folder);
    const auto n = static_cast<uint32_t>(entries.size());
    const std::vector<std::string> root_list = config.root_list.value_or(root_prefixes(home, user));
    // Counts from 1 so that the progress ends at n of n. It is raised before the skip tests, which
    // makes skipped roots count as done.
    for (uint32_t i = 1; i <= n; ++i) {
        // A reindex clears the store once this pass is quiet: no root may be walked or marked
        // after that.
        if (should_stop()) {
            return;
        }
        const std::string& entry = entries[i - 1];
        WALK_METRICS->write(METRICS_POISONED)->root_inc_percent(i, n);
        if (excluded_by_user(entry)) {
            QX_LOG(Level::Info, TARGET, "skip walk root {}", entry);
            continue;
        }
        if (kv_store::CONF_STORE->get_str(mark_of(entry))) {
            QX_LOG(Level::Info, TARGET, "{} walked", entry);
            continue;
        }
        if (!walk_root(*store, entry, root_list, mode,
                       "{} 快速索引完成，新增 {} 个文件（内容将在后台索引）",
                       "{} 未索引到新文件，将在下次重试")) {
            return;
        }
    }
    // Catches a stop that came after the last root's final item, which the loop would no longer
    // see. No content thread may start then.
    if (should_stop()) {
        return;
    }
    start_content_thread(config.content_timing);
}

}  // namespace vorlix::walk_exec
