#include "src/fs_watcher.h"

#include <memory>
#include <optional>

#include <sys/stat.h>

#include "engine/common/channel.h"
#include "engine/common/log.h"

#include "src/idx_store/idx_store.h"
#include "src/user_setting.h"
#include "src/utils.h"

namespace vorlix::fs_watcher {

namespace {

constexpr std::string_view TARGET = "vorlix::fs_watcher";

using platform::fs_watch::RawEvent;
using platform::fs_watch::RawWatcher;
using quarrix::Level;

// Each byte that does not start well-formed UTF-8 shown as U+FFFD.
std::string lossy(std::string_view bytes) {
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        const size_t from = at;
        if (utils::next_code_point(bytes, at) & utils::NOT_UTF8) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(from, at - from));
        }
    }
    return out;
}

// The program's own files: the cache (index, queue, key-value store, progress file) and
// the log folder beside it, whose every line would otherwise be indexed, which logs a line.
bool own_file(std::string_view data_dir, std::string_view path) {
    if (path.find("vorlixcachedata") != std::string_view::npos) {
        return true;
    }
    return !data_dir.empty() && path.starts_with(data_dir) &&
           (path.size() == data_dir.size() || path[data_dir.size()] == '/');
}

bool excluded(std::string_view path) {
    return user_setting::USER_SETTING->read("user setting lock poisoned")
        ->should_exclude_path(path);
}

idx_store::IdxStore* process_store() {
    auto& store = *idx_store::IDX_STORE;
    if (!store) {
        QX_LOG(Level::Error, TARGET, "索引库不可用，无法跟踪文件变化: {}", store.error());
        return nullptr;
    }
    return store->get();
}

void handle(const RawEvent& event, idx_store::IdxStore& store, const WatchSeams& seams) {
    if (!event.path || !event.flags) {
        QX_LOG(Level::Error, TARGET, "broken event: {}", platform::fs_watch::describe(event));
        return;
    }
    const std::string& path = *event.path;
    if (!utils::is_utf8(path)) {
        QX_LOG(Level::Warn, TARGET, "跳过非 UTF-8 路径: {}", lossy(path));
        return;
    }
    Handled handled = Handled::Ignored;
    if (!own_file(seams.data_dir, path) && !excluded(path)) {
        handled = handle_path(store, path);
    }
    if (seams.on_handled) {
        seams.on_handled(path, handled);
    }
}

}  // namespace

Handled handle_path(idx_store::IdxStore& store, const std::string& path) {
    // The flags of an event say what happened at some moment before it is read, not what is
    // there now: a file saved through a temporary renamed over it comes as "removed" while it
    // exists, and the old name of a rename as "renamed" while it is gone. The path itself
    // decides.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        store._del(path);
        return Handled::Deleted;
    }
    const std::string name = utils::path2name(path);
    const bool is_dir = S_ISDIR(st.st_mode);
    store.add(name, path, is_dir, std::string(utils::file_ext(name)));
    return Handled::Added;
}

void FsWatcher::start() {
    start(WatchSeams{}, std::stop_token{});
}

void FsWatcher::start(const WatchSeams& given, std::stop_token stop) {
    WatchSeams seams = given;
    if (seams.data_dir.empty()) {
        seams.data_dir = utils::data_dir();
    }
    idx_store::IdxStore* store = seams.store != nullptr ? seams.store : process_store();
    if (store == nullptr) {
        return;
    }
    auto [sender, receiver] = quarrix::unbounded_channel<RawEvent>();
    auto made = platform::fs_watch::make_watcher(std::move(sender), seams.options);
    if (!made) {
        QX_LOG(Level::Error, TARGET, "{}", made.error());
        QX_LOG(Level::Error, TARGET, "watch {} err ", path_);
        return;
    }
    std::unique_ptr<RawWatcher> watcher = std::move(made).value();
    if (auto begun = watcher->watch_recursive(path_); !begun) {
        QX_LOG(Level::Error, TARGET, "{}", begun.error());
        QX_LOG(Level::Error, TARGET, "watch {} err ", path_);
        return;
    }
    // Dropping the watcher ends its thread and its sender, which ends the receive below.
    // Declared after the watcher: its end waits for a callback still running elsewhere.
    std::stop_callback on_stop(stop, [&watcher] { watcher.reset(); });
    QX_LOG(Level::Info, TARGET, "fs watcher started");
    if (seams.on_watching) {
        seams.on_watching();
    }
    for (;;) {
        std::optional<RawEvent> event = receiver.recv();
        if (!event) {
            // Only a watcher that is gone closes the channel: nothing will come any more.
            if (!stop.stop_requested()) {
                QX_LOG(Level::Error, TARGET, "watch error: {}", "the event channel is closed");
            }
            return;
        }
        handle(*event, *store, seams);
    }
}

}  // namespace vorlix::fs_watcher
