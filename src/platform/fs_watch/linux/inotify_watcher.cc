// The watcher over inotify: one watch per folder of the tree, since inotify watches only a
// folder's own entries; folders that appear get their watches (and their entries reported)
// as they are seen.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/common/thread.h"

#include "src/platform/fs_watch/fs_watch.h"

namespace vorlix::platform::fs_watch {

namespace {

constexpr std::string_view TARGET = "vorlix::platform::fs_watch";

// Links are watched as entries of their folder, never followed: a link to a folder above
// would make the tree endless. IN_ONLYDIR refuses a path that turned into a file meanwhile.
constexpr uint32_t MASK = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                          IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                          IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string os_error(int code) {
    return fmt::format("{} (os error {})", std::strerror(code), code);
}

// The root needs its own case, or "/" and "etc" would give "//etc"; `under` and `skipped` compare
// paths byte by byte, so a folder must have one spelling.
std::string join(const std::string& folder, std::string_view name) {
    return folder == "/" ? fmt::format("/{}", name) : fmt::format("{}/{}", folder, name);
}

// The byte after the prefix must be a slash: "/a/b/c" lies under "/a/b", while "/a/bc" merely
// starts with the same letters. A folder counts as under itself.
bool under(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              (folder == "/" || path[folder.size()] == '/'));
}

// Several inotify bits fold into one flag, and one event may set more than one. Bits with no
// counterpart, such as IN_ISDIR, leave no trace here, so `handle` reads them from the mask itself.
uint32_t flags_of(uint32_t mask) {
    uint32_t flags = 0;
    if (mask & IN_CREATE) {
        flags |= CREATED;
    }
    if (mask & (IN_DELETE | IN_DELETE_SELF)) {
        flags |= REMOVED;
    }
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) {
        flags |= RENAMED;
    }
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
        flags |= MODIFIED;
    }
    if (mask & IN_ATTRIB) {
        flags |= METADATA;
    }
    return flags;
}

class InotifyWatcher final : public RawWatcher {
  public:
    // Takes over both descriptors; the destructor closes them.
    InotifyWatcher(int inotify_fd,
                   int wake_fd,
                   quarrix::Sender<RawEvent> events,
                   WatchOptions options)
        : inotify_fd_(inotify_fd),
          wake_fd_(wake_fd),
          events_(std::move(events)),
          options_(std::move(options)) {}

    // The order matters: the write makes `wake_fd_` readable, which ends the `poll` in
    // `read_loop`, and the join comes before the closes so that the reader cannot use a closed
    // descriptor. If `watch_recursive` did not run or failed, there is no thread and the
    // descriptors are just closed.
    ~InotifyWatcher() override {
        if (reader_.joinable()) {
            // An eventfd takes writes of an eight-byte integer, hence the type.
            const uint64_t one = 1;
            (void)::write(wake_fd_, &one, sizeof one);
            reader_.join();
        }
        ::close(inotify_fd_);
        ::close(wake_fd_);
    }

    quarrix::Result<void, std::string> watch_recursive(const std::string& root) override {
        // A second call would change `root_` and `folders_` under the running reader. After a
        // failed call no reader exists, so another try passes the check.
        QX_CHECK(!reader_.joinable(), "a watcher watches one tree");
        root_ = root;
        // "/data//" becomes "/data", which `join` expects, while "/" alone is kept by the size
        // test.
        while (root_.size() > 1 && root_.ends_with('/')) {
            root_.pop_back();
        }
        const int wd = ::inotify_add_watch(inotify_fd_, root_.c_str(), MASK);
        if (wd < 0) {
            return quarrix::Err{fmt::format("{} about [\"{}\"]", os_error(errno), root_)};
        }
        folders_[wd] = root_;
        root_wd_ = wd;
        // What is already there is not news, so nothing is reported. Changes made during this walk
        // wait in the kernel's queue until the reader starts.
        add_children(root_, false);
        reader_ = std::jthread([this] {
            quarrix::set_current_thread_name("fs-watch");
            (void)quarrix::run_guarded(TARGET, [this] { read_loop(); });
        });
        return {};
    }

  private:
    // The match is on the exact path. A skipped folder is still reported as an entry of its
    // parent, but it gets no watch, so changes inside it stay silent.
    bool skipped(const std::string& path) const {
        return std::find(options_.skipped_folders.begin(), options_.skipped_folders.end(), path) !=
               options_.skipped_folders.end();
    }

    // One warning stands for the rest: once the user's limit of inotify watches is reached, a
    // large tree would otherwise log a line per folder.
    void refused(const std::string& folder, int code) {
        if (warned_) {
            return;
        }
        warned_ = true;
        QX_LOG(quarrix::Level::Warn, TARGET,
               "无法监听目录 {}: {}，其下的变化将不会被跟踪（之后的同类失败不再记录）", folder,
               os_error(code));
    }

    // A failed send sets `stopped_` for good, which ends both the walk in `add_children` and the
    // loops of `read_loop`.
    bool send(RawEvent event) {
        if (!events_.send_ok(std::move(event))) {
            stopped_ = true;
        }
        return !stopped_;
    }

    // Watches every folder beneath `top` (not `top` itself); with `report`, every entry met is
    // sent as created, since it may have appeared before its folder was watched.
    void add_children(const std::string& top, bool report) {
        // A list of folders still to read, in place of recursion, so a deep tree does not use up
        // the stack.
        std::vector<std::string> pending{top};
        while (!pending.empty() && !stopped_) {
            const std::string folder = std::move(pending.back());
            pending.pop_back();
            DIR* dir = ::opendir(folder.c_str());
            // The folder may have vanished or be unreadable. Its watch was added before it was
            // queued and stays in place.
            if (dir == nullptr) {
                continue;
            }
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..") {
                    continue;
                }
                std::string path = join(folder, name);
                // Leaves the inner loop instead of returning, so the directory is still closed;
                // `stopped_` then ends the outer loop.
                if (report && !send(RawEvent{path, CREATED})) {
                    break;
                }
                bool is_dir = entry->d_type == DT_DIR;
                // Some file systems do not fill in the type. `lstat` looks at a link itself, so a
                // link to a folder does not count as a folder here either.
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    is_dir = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                }
                if (!is_dir || skipped(path)) {
                    continue;
                }
                // The watch comes before the listing of the same folder. An entry made in between
                // then shows up in the listing, as an event, or as both, but is not missed; a
                // receiver may thus hear of one creation twice.
                const int wd = ::inotify_add_watch(inotify_fd_, path.c_str(), MASK);
                if (wd < 0) {
                    refused(path, errno);
                    continue;
                }
                // inotify gives the same descriptor back for a folder it already watches, so the
                // assignment replaces an old path and adds no second entry.
                folders_[wd] = path;
                pending.push_back(std::move(path));
            }
            ::closedir(dir);
        }
    }

    // A folder moved away keeps its watches, which would report under its old name.
    void forget_tree(const std::string& top) {
        for (auto it = folders_.begin(); it != folders_.end();) {
            if (under(it->second, top)) {
                (void)::inotify_rm_watch(inotify_fd_, it->first);
                // The kernel answers the removal with IN_IGNORED, which later finds no entry here
                // and does nothing.
                it = folders_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void handle(const inotify_event& event) {
        // The kernel has dropped events and cannot tell which, so the message carries no path and
        // asks for a rescan.
        if (event.mask & IN_Q_OVERFLOW) {
            send(RawEvent{std::nullopt, MUST_RESCAN});
            return;
        }
        // The watch is gone, because its folder was deleted or `forget_tree` removed it.
        if (event.mask & IN_IGNORED) {
            folders_.erase(event.wd);
            return;
        }
        const auto folder = folders_.find(event.wd);
        // Events queued before `forget_tree` ran can still arrive; their folder's path is no
        // longer known to be right.
        if (folder == folders_.end()) {
            return;
        }
        // A folder's own events also reach its parent, with its name; only the root has no
        // parent watched.
        if (event.len == 0 || event.name[0] == '\0') {
            if (event.wd == root_wd_) {
                send(RawEvent{root_, flags_of(event.mask), event.cookie});
            }
            return;
        }
        // `len` includes padding with NUL bytes, so the name is taken as a C string and not by
        // that length.
        const std::string path = join(folder->second, event.name);
        const bool is_dir = (event.mask & IN_ISDIR) != 0;
        // For a folder renamed from /t/a to /t/b, this half drops the watches of /t/a and all
        // beneath it, and the IN_MOVED_TO half then adds new ones under /t/b.
        if (is_dir && (event.mask & IN_MOVED_FROM)) {
            forget_tree(path);
        }
        // The cookie is the same in both halves of a rename, which lets a receiver pair them.
        if (!send(RawEvent{path, flags_of(event.mask), event.cookie})) {
            return;
        }
        // The folder is sent before its contents. With `mkdir -p a/b`, b may exist before a is
        // watched and so raise no event; the walk below reports it.
        if (is_dir && (event.mask & (IN_CREATE | IN_MOVED_TO)) && !skipped(path)) {
            const int wd = ::inotify_add_watch(inotify_fd_, path.c_str(), MASK);
            if (wd < 0) {
                refused(path, errno);
                return;
            }
            folders_[wd] = path;
            add_children(path, true);
        }
    }

    void read_loop() {
        // Aligned because the bytes are read in place as `inotify_event`. One event takes at most
        // 16 bytes plus a name of 256, so a read fits many.
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        while (!stopped_) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                send(RawEvent{std::nullopt, quarrix::Err{os_error(errno)}});
                return;
            }
            // Checked before the events, so a watcher being destroyed stops without working
            // through what is still queued.
            if (fds[1].revents != 0) {
                return;
            }
            const ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
            if (got < 0) {
                // The descriptor does not block, so a read that finds nothing goes back to `poll`.
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                send(RawEvent{std::nullopt, quarrix::Err{os_error(errno)}});
                return;
            }
            // Events lie end to end with names of varying size: a 16-byte header with a `len` of
            // 16 puts the next event 32 bytes on.
            for (ssize_t at = 0; at < got && !stopped_;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                handle(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    const int inotify_fd_;
    const int wake_fd_;
    quarrix::Sender<RawEvent> events_;
    const WatchOptions options_;
    // Touched by watch_recursive before the reader starts, then by the reader alone.
    std::string root_;
    // inotify hands out positive descriptors, so -1 matches none.
    int root_wd_ = -1;
    std::unordered_map<int, std::string> folders_;
    bool warned_ = false;
    bool stopped_ = false;
    std::jthread reader_;
};

}  // namespace

quarrix::Result<std::unique_ptr<RawWatcher>, std::string> make_watcher(
    quarrix::Sender<RawEvent> events, WatchOptions options) {
    // Without IN_NONBLOCK a read with nothing to fetch could hang where the wake descriptor cannot
    // reach it. IN_CLOEXEC keeps the descriptor out of programs this process starts.
    const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0) {
        return quarrix::Err{os_error(errno)};
    }
    const int wake_fd = ::eventfd(0, EFD_CLOEXEC);
    if (wake_fd < 0) {
        // Saved first, since `close` may overwrite `errno`.
        const int code = errno;
        ::close(inotify_fd);
        return quarrix::Err{os_error(code)};
    }
    return std::unique_ptr<RawWatcher>(std::make_unique<InotifyWatcher>(
        inotify_fd, wake_fd, std::move(events), std::move(options)));
}

}  // namespace vorlix::platform::fs_watch
