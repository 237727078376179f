#include "src/walker.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/common/thread_pool.h"

namespace vorlix::walker {

namespace {

Kind kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) {
        return Kind::Folder;
    }
    if (S_ISREG(mode)) {
        return Kind::File;
    }
    if (S_ISLNK(mode)) {
        return Kind::Link;
    }
    return Kind::Other;
}

std::string join(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

std::string last_component(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') {
        --end;
    }
    const size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) {
        return path.substr(0, end);
    }
    return end == 1 ? path.substr(0, 1) : path.substr(slash + 1, end - slash - 1);
}

}  // namespace

Listing list_folder(const std::string& folder) {
    Listing listing;
    // Never through a link: the folder may have been replaced since its parent was listed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        listing.error = errno;
        return listing;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        listing.error = errno;
        ::close(fd);
        return listing;
    }
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            listing.error = errno;
            break;
        }
        if (entry->d_name[0] == '.') {
            continue;
        }
        Child child{entry->d_name, Kind::Other, true, 0};
        switch (entry->d_type) {
            case DT_DIR:
                child.kind = Kind::Folder;
                break;
            case DT_REG:
                child.kind = Kind::File;
                break;
            case DT_LNK:
                child.kind = Kind::Link;
                break;
            case DT_UNKNOWN: {
                struct stat status {};
                if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                    child.kind = kind_of_mode(status.st_mode);
                } else {
                    child.error = errno;
                }
                break;
            }
            default:
                break;
        }
        listing.children.push_back(std::move(child));
    }
    ::closedir(dir);
    return listing;
}

namespace {

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer cannot see the hand-over of a task inside oneTBB, which is not built
// with it, and would take every task for a race: under it the folders are read on the
// engine's own pool, whose hand-over it sees. The walk's own locking is the same either way.
class Readers {
  public:
    ~Readers() { wait(); }
    template <class F>
    void run(F task) {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        pool().spawn([this, task = std::move(task)]() mutable {
            task();
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) {
                idle_.notify_all();
            }
        });
    }
    void wait() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return pending_ == 0; });
    }
    static size_t concurrency() { return pool().num_threads() + 1; }

  private:
    static quarrix::ThreadPool& pool() {
        static quarrix::ThreadPool* readers = new quarrix::ThreadPool("walk_reader", 4);
        return *readers;
    }
    std::mutex mutex_;
    std::condition_variable idle_;
    size_t pending_ = 0;
};
#else
// The process-wide work-stealing pool.
class Readers {
  public:
    template <class F>
    void run(F task) {
        group_.run(std::move(task));
    }
    void wait() { group_.wait(); }
    static size_t concurrency() {
        return static_cast<size_t>(oneapi::tbb::this_task_arena::max_concurrency());
    }

  private:
    oneapi::tbb::task_group group_;
};
#endif

// A folder the walk will enter. Listed once, by a pool thread ahead of the walk or by the
// walk itself when it gets there first.
struct Node {
    enum class Stage : uint8_t { Waiting, Reading, Read, Taken };

    Node(std::string folder, size_t at_depth) : path(std::move(folder)), depth(at_depth) {}

    std::string path;
    size_t depth;
    Stage stage = Stage::Waiting;
    Listing listing;
    // For each child, the node of the folder the walk enters there (or none).
    std::vector<std::shared_ptr<Node>> entered;
};

struct Frame {
    std::shared_ptr<Node> node;
    size_t next = 0;
};

}  // namespace

struct Walker::State {
    std::string root;
    Options options;
    bool started = false;
    std::vector<Frame> stack;
    std::shared_ptr<Node> to_enter;

    std::mutex mutex;
    std::condition_variable read;
    // Nodes being read or read and not yet entered; at most options.read_ahead.
    size_t ahead = 0;
    bool stopping = false;
    // Without a pool thread beside this one, a folder given to the pool would be read only
    // when the walk waits for the pool as a whole: the walk reads every folder itself.
    bool parallel = Readers::concurrency() > 1;
    Readers pool;

    // Lists the folder and makes nodes for the children the walk will enter.
    void fill(Node& node) {
        Listing listing = list_folder(node.path);
        if (options.prune && listing.error == 0) {
            options.prune(node.path, listing.children);
        }
        std::vector<std::shared_ptr<Node>> entered(listing.children.size());
        for (size_t i = 0; i < listing.children.size(); ++i) {
            const Child& child = listing.children[i];
            if (child.kind == Kind::Folder && child.descend && child.error == 0) {
                entered[i] = std::make_shared<Node>(join(node.path, child.name), node.depth + 1);
            }
        }
        node.listing = std::move(listing);
        node.entered = std::move(entered);
    }

    // Under `mutex`: starts reading the node's subfolders, first ones first, while the
    // read-ahead allows.
    void read_ahead_locked(Node& node, bool on_pool) {
        if (stopping || !parallel) {
            return;
        }
        // A pool thread takes its own newest task first: given last to first, the first
        // subfolder, which the walk reaches first, is read first.
        const size_t count = node.entered.size();
        for (size_t k = 0; k < count; ++k) {
            const size_t i = on_pool ? count - 1 - k : k;
            const std::shared_ptr<Node>& child = node.entered[i];
            if (!child || child->stage != Node::Stage::Waiting) {
                continue;
            }
            if (ahead >= options.read_ahead) {
                if (on_pool) {
                    continue;
                }
                return;
            }
            child->stage = Node::Stage::Reading;
            ++ahead;
            pool.run([this, child] { read_on_pool(child); });
        }
    }

    void read_on_pool(const std::shared_ptr<Node>& node) {
        try {
            fill(*node);
        } catch (...) {
            node->listing = Listing{{}, EIO};
            node->entered.clear();
        }
        std::lock_guard lock(mutex);
        node->stage = Node::Stage::Read;
        read.notify_all();
        read_ahead_locked(*node, true);
    }

    // The node's listing, read here when no pool thread has started on it.
    void take(Node& node) {
        std::unique_lock lock(mutex);
        if (node.stage == Node::Stage::Waiting) {
            node.stage = Node::Stage::Taken;
            lock.unlock();
            fill(node);
            lock.lock();
        } else {
            read.wait(lock, [&] { return node.stage == Node::Stage::Read; });
            node.stage = Node::Stage::Taken;
            --ahead;
        }
        read_ahead_locked(node, false);
    }
};

Walker::Walker(std::string root, Options options) : state_(std::make_unique<State>()) {
    state_->root = std::move(root);
    state_->options = std::move(options);
    if (state_->options.read_ahead == 0) {
        state_->options.read_ahead = 1;
    }
}

Walker::Walker(Walker&&) noexcept = default;
Walker& Walker::operator=(Walker&&) noexcept = default;

Walker::~Walker() {
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->pool.wait();
}

bool Walker::next(Item& item) {
    State& s = *state_;
    if (!s.started) {
        s.started = true;
        struct stat status {};
        item = Item{s.root, last_component(s.root), Kind::Other, 0, 0};
        if (::lstat(s.root.c_str(), &status) != 0) {
            item.error = errno;
            return true;
        }
        item.kind = kind_of_mode(status.st_mode);
        if (item.kind == Kind::Folder) {
            s.to_enter = std::make_shared<Node>(s.root, 0);
        }
        return true;
    }
    while (true) {
        if (s.to_enter) {
            std::shared_ptr<Node> node = std::move(s.to_enter);
            s.take(*node);
            if (node->listing.error != 0) {
                item = Item{node->path, last_component(node->path), Kind::Folder, node->depth,
                            node->listing.error};
                // What was read before the failure is still walked.
                s.stack.push_back(Frame{std::move(node), 0});
                return true;
            }
            s.stack.push_back(Frame{std::move(node), 0});
        }
        if (s.stack.empty()) {
            return false;
        }
        Frame& frame = s.stack.back();
        Node& node = *frame.node;
        if (frame.next == node.listing.children.size()) {
            s.stack.pop_back();
            continue;
        }
        const size_t i = frame.next++;
        Child& child = node.listing.children[i];
        item = Item{join(node.path, child.name), std::move(child.name), child.kind, node.depth + 1,
                    child.error};
        if (node.entered[i]) {
            s.to_enter = std::move(node.entered[i]);
        }
        return true;
    }
}

}  // namespace vorlix::walker
