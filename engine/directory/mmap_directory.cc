/*
 * Stores an index in a real folder through posix_fs: reads come from shared read-only memory maps,
 * and writes either create a file that must not exist yet or replace a whole one through a
 * temporary file and a rename. Copies of MmapDirectory share one Inner, with the root, the map
 * cache and the watcher. Deleting, creating and replacing a file drop its cache entry, so the next
 * read opens the new file while older views stay valid. Durability depends on the order of file
 * syncs, renames and folder syncs, which the atomic write variants arrange differently.
 */
#include "engine/directory/mmap_directory.h"

#include <algorithm>
#include <map>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/log.h"
#include "engine/common/sync.h"
#include "engine/directory/posix_fs.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::directory::mmap_directory";

std::string debug_path(const std::filesystem::path& path) {
    return debug_str(path.string());
}

// A new file as a terminating writer: data reaches the file as the WriteHandle above it
// writes out its buffer; terminating syncs it to stable storage, or for a file whose writer
// syncs it later with others, only starts sending its pages out.
class SafeFileWriter final : public TerminatingWrite {
  public:
    SafeFileWriter(posix_fs::FileDescriptor file, bool sync_on_terminate)
        : file_(std::move(file)), sync_on_terminate_(sync_on_terminate) {}

    // May take fewer bytes than offered; the count returned tells the caller where to go on.
    Result<size_t, IoError> write(Bytes bytes) override { return posix_fs::write(file_, bytes); }
    // This class holds no buffer, so there is nothing to pass on. Flushed bytes are not yet
    // durable: that takes a sync.
    Result<void, IoError> flush() override { return {}; }
    Result<void, IoError> terminate_ref() override {
        if (sync_on_terminate_) {
            return posix_fs::full_sync(file_);
        }
        // Success here says nothing about durability, and no failure of the write-out is returned.
        // Whoever opened the file unsynced has to pass it to sync_files and check that result.
        posix_fs::start_writeback(file_);
        return {};
    }

  private:
    posix_fs::FileDescriptor file_;
    bool sync_on_terminate_;
};

// Closing the lock file releases the flock lock; the file itself stays in the folder.
class ReleaseLockFile final : public DirectoryLock::Holder {
  public:
    ReleaseLockFile(posix_fs::FileDescriptor file, std::filesystem::path path)
        : file_(std::move(file)), path_(std::move(path)) {}
    // The body runs before the members are destroyed, so the message is logged while the lock is
    // still held; file_ closes after it.
    ~ReleaseLockFile() override {
        QX_LOG(Level::Debug, LOG_TARGET, "Releasing lock {}", debug_path(path_));
    }

  private:
    posix_fs::FileDescriptor file_;
    std::filesystem::path path_;
};

// These three constants both make temporary names and recognise them. After a change, files left
// under the old pattern would no longer be found by the cleanup.
constexpr std::string_view TEMPORARY_PREFIX = ".tmp";
constexpr std::string_view ALPHABET =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t TEMPORARY_RANDOM_LEN = 6;

// Demands exactly 10 characters, so that a user's file is hardly taken for a temporary one:
// .tmpa1B2c3 matches, .tmpfile is too short and .tmp-a1B2c has a character outside the alphabet.
// The search starts behind the prefix because its dot is not in the alphabet either.
bool is_temporary_name(std::string_view name) {
    return name.size() == TEMPORARY_PREFIX.size() + TEMPORARY_RANDOM_LEN &&
           name.starts_with(TEMPORARY_PREFIX) &&
           name.find_first_not_of(ALPHABET, TEMPORARY_PREFIX.size()) == std::string_view::npos;
}

// ".tmp" and 6 random letters or digits.
std::string temporary_name() {
    // One generator for each thread, so names can be drawn at the same time without a lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Both bounds are included, hence the minus one: 62 characters give indexes 0 to 61, and 6
    // draws about 56.8 billion names.
    std::uniform_int_distribution<size_t> pick(0, ALPHABET.size() - 1);
    std::string name(TEMPORARY_PREFIX);
    for (size_t i = 0; i < TEMPORARY_RANDOM_LEN; ++i) {
        name.push_back(ALPHABET[pick(random)]);
    }
    return name;
}

// Creates a temporary file in `folder` under a name nobody uses yet.
Result<std::pair<std::filesystem::path, posix_fs::FileDescriptor>, IoError> create_temporary(
    const std::filesystem::path& folder) {
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path path = folder / temporary_name();
        // Creation itself tests whether the name is free, which leaves no gap between a check and
        // the creation for another writer to take it.
        Result<posix_fs::FileDescriptor, IoError> file = posix_fs::create_new(path);
        if (file) {
            return std::pair(std::move(path), std::move(*file));
        }
        // Only a taken name is worth another try; other errors, such as a missing folder, would
        // come back each time. The 100th attempt, with attempt at 99, returns its error even for a
        // taken name, which ends the loop.
        if (file.error().kind() != IoErrorKind::AlreadyExists || attempt + 1 == ATTEMPTS) {
            return Err{std::move(file).error()};
        }
    }
}

}  // namespace

// Shared by every copy of the directory. The cache sits under its lock, whose write side
// every lookup takes; the root is never changed.
struct MmapDirectory::Inner {
    // The watcher's path is built from root and not from root_path, which has been moved from by
    // then. This relies on root being declared before watcher, since members are initialised in
    // that order.
    Inner(std::filesystem::path root_path, FileWatcherOptions watcher_options)
        : root(std::move(root_path)), watcher(root / META_FILEPATH, std::move(watcher_options)) {}

    // A map of the file that is now at `full_path` can only be the old file's: forget it,
    // leaving the views that are alive valid.
    void forget_mapping(const std::filesystem::path& full_path) {
        if (auto cache = maps.checked_write()) {
            (*cache)->erase(full_path);
        }
    }

    const std::filesystem::path root;
    // Weak: the cache never keeps a map alive; an entry whose map is gone is stale.
    RwLock<std::map<std::filesystem::path, std::weak_ptr<const posix_fs::ReadOnlyMap>>> maps;
    FileWatcher watcher;
};

Result<MmapDirectory, OpenDirectoryError> MmapDirectory::open(const std::filesystem::path& folder,
                                                              FileWatcherOptions watcher_options) {
    if (!posix_fs::path_exists(folder)) {
        return Err{OpenDirectoryError::does_not_exist(folder)};
    }
    std::error_code error;
    // Resolves symbolic links and makes the path absolute, so a later change of the working
    // directory does not move the index. A folder that vanishes after the check above is reported
    // here as an I/O error.
    std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    if (error) {
        return Err{OpenDirectoryError::io(IoError::from_errno(error.value()), folder)};
    }
    // A failed query also gives false and so ends up as "not a directory".
    if (!std::filesystem::is_directory(canonical, error)) {
        return Err{OpenDirectoryError::not_a_directory(folder)};
    }
    return MmapDirectory(std::move(canonical), std::move(watcher_options));
}

MmapDirectory::MmapDirectory(std::filesystem::path canonical_root,
                             FileWatcherOptions watcher_options)
    : inner_(std::make_shared<Inner>(std::move(canonical_root), std::move(watcher_options))) {}

const std::filesystem::path& MmapDirectory::root_path() const {
    return inner_->root;
}

std::vector<std::filesystem::path> MmapDirectory::mapped_files() const {
    std::vector<std::filesystem::path> paths;
    for (const auto& [path, map] : *inner_->maps.read("mmap cache lock poisoned")) {
        // An expired entry stays in the cache until its file is next looked up, deleted or
        // replaced, so it has to be skipped here.
        if (!map.expired()) {
            paths.push_back(path);
        }
    }
    return paths;
}

std::unique_ptr<Directory> MmapDirectory::box_clone() const {
    return std::make_unique<MmapDirectory>(*this);
}

std::string MmapDirectory::debug() const {
    return fmt::format("MmapDirectory({})", debug_path(inner_->root));
}

Result<std::shared_ptr<const FileHandle>, OpenReadError> MmapDirectory::get_file_handle(
    const std::filesystem::path& path) const {
    QX_LOG(Level::Debug, LOG_TARGET, "Open Read {}", debug_path(path));
    const std::filesystem::path full_path = inner_->root / path;
    // The write side is needed even for a hit, as a lookup may erase or insert. Holding it until
    // the return also keeps two threads from mapping the same file twice.
    auto cache = inner_->maps.checked_write();
    if (!cache) {
        return Err{OpenReadError::io(
            IoError(IoErrorKind::Other,
                    fmt::format("Failed to acquired write lock on mmap cache while reading {}",
                                debug_path(path))),
            path)};
    }
    auto& maps = **cache;
    if (const auto found = maps.find(full_path); found != maps.end()) {
        // lock() tests and takes ownership in one step; with expired() first, the last view could
        // let go of the map in between.
        if (std::shared_ptr<const posix_fs::ReadOnlyMap> map = found->second.lock()) {
            // The bytes own a share of the map, so it stays in memory as long as a handle or slice
            // made from it is alive.
            return std::make_shared<const BytesFileHandle>(
                OwnedBytes::from_owner(map, map->bytes()));
        }
        maps.erase(found);
    }
    Result<posix_fs::FileDescriptor, IoError> file = posix_fs::open_read_only(full_path);
    if (!file) {
        if (file.error().kind() == IoErrorKind::NotFound) {
            return Err{OpenReadError::file_does_not_exist(full_path)};
        }
        return Err{OpenReadError::io(std::move(file).error(), full_path)};
    }
    const Result<uint64_t, IoError> len = posix_fs::file_len(*file);
    if (!len) {
        return Err{OpenReadError::io(len.error(), full_path)};
    }
    // mmap refuses a length of 0, so an empty file is answered without a map and leaves no cache
    // entry.
    if (*len == 0) {
        return std::make_shared<const BytesFileHandle>(OwnedBytes::empty());
    }
    Result<std::shared_ptr<const posix_fs::ReadOnlyMap>, IoError> map =
        posix_fs::map_read_only(*file, static_cast<size_t>(*len));
    if (!map) {
        return Err{OpenReadError::io(std::move(map).error(), full_path)};
    }
    // The cache gets only a weak reference. The local pointer keeps the map alive until the
    // returned handle owns it, and the map outlives the descriptor, which closes on return.
    maps[full_path] = *map;
    return std::make_shared<const BytesFileHandle>(OwnedBytes::from_owner(*map, (*map)->bytes()));
}

Result<void, DeleteError> MmapDirectory::delete_file(const std::filesystem::path& path) const {
    const std::filesystem::path full_path = inner_->root / path;
    Result<void, IoError> removed = posix_fs::remove_file(full_path);
    if (!removed) {
        if (removed.error().kind() == IoErrorKind::NotFound) {
            return Err{DeleteError::file_does_not_exist(path)};
        }
        return Err{DeleteError::io(std::move(removed).error(), path)};
    }
    // Done only after the removal succeeded: if it fails, the file is still there and its cached
    // map still right.
    inner_->forget_mapping(full_path);
    return {};
}

Result<bool, OpenReadError> MmapDirectory::exists(const std::filesystem::path& path) const {
    return posix_fs::path_exists(inner_->root / path);
}

Result<WriteHandle, OpenWriteError> MmapDirectory::open_write(
    const std::filesystem::path& path) const {
    return create_file(path, true);
}

// Termination does not wait for the disk. The caller must hand the file to sync_files before
// storing anything that relies on it, such as a commit that names it.
Result<WriteHandle, OpenWriteError> MmapDirectory::open_write_unsynced(
    const std::filesystem::path& path) const {
    return create_file(path, false);
}

Result<void, IoError> MmapDirectory::sync_files(
    std::span<const std::filesystem::path> paths) const {
    std::vector<std::filesystem::path> full_paths;
    full_paths.reserve(paths.size());
    for (const std::filesystem::path& path : paths) {
        full_paths.push_back(inner_->root / path);
    }
    // Passed on as one group, so many files written unsynced can be made durable in a single call.
    return posix_fs::full_sync_all(full_paths);
}

Result<WriteHandle, OpenWriteError> MmapDirectory::create_file(const std::filesystem::path& path,
                                                               bool sync_on_terminate) const {
    QX_LOG(Level::Debug, LOG_TARGET, "Open Write {}", debug_path(path));
    const std::filesystem::path full_path = inner_->root / path;
    // An existing file is never opened for writing, so maps of finished files cannot change under
    // their readers.
    Result<posix_fs::FileDescriptor, IoError> file = posix_fs::create_new(full_path);
    if (!file) {
        if (file.error().kind() == IoErrorKind::AlreadyExists) {
            return Err{OpenWriteError::file_already_exists(path)};
        }
        return Err{OpenWriteError::io(std::move(file).error(), path)};
    }
    // The name may have been in use before and its file removed by another process, which leaves
    // an old entry in this cache.
    inner_->forget_mapping(full_path);
    return WriteHandle(std::make_unique<SafeFileWriter>(std::move(*file), sync_on_terminate));
}

Result<std::vector<uint8_t>, OpenReadError> MmapDirectory::atomic_read(
    const std::filesystem::path& path) const {
    // Reads into memory and bypasses the map cache, so the result is the file that the name stands
    // for at this moment and does not depend on later replacements.
    Result<posix_fs::FileDescriptor, IoError> file = posix_fs::open_read_only(inner_->root / path);
    if (!file) {
        if (file.error().kind() == IoErrorKind::NotFound) {
            return Err{OpenReadError::file_does_not_exist(path)};
        }
        return Err{OpenReadError::io(std::move(file).error(), path)};
    }
    Result<std::vector<uint8_t>, IoError> bytes = posix_fs::read_to_end(*file);
    if (!bytes) {
        return Err{OpenReadError::io(std::move(bytes).error(), path)};
    }
    return std::move(*bytes);
}

Result<void, IoError> MmapDirectory::atomic_write(const std::filesystem::path& path,
                                                  Bytes bytes) const {
    const std::filesystem::path folder = QX_TRY(replace_file(path, bytes, false));
    // Without this the rename may still sit in memory only: a commit reported as done could
    // come back after a power failure with the previous meta.json.
    return posix_fs::sync_folder(folder);
}

// The rename is left without a folder sync, so a power failure may bring the old content back. It
// suits a write that the caller follows with a folder sync of its own.
Result<void, IoError> MmapDirectory::atomic_write_before_folder_sync(
    const std::filesystem::path& path, Bytes bytes) const {
    QX_TRY(replace_file(path, bytes, false));
    return {};
}

// Syncs the folder twice. The first time, before the rename, secures the entries of files that the
// new content may name; the second secures the rename itself.
Result<void, IoError> MmapDirectory::atomic_write_after_folder_sync(
    const std::filesystem::path& path, Bytes bytes) const {
    const std::filesystem::path folder = QX_TRY(replace_file(path, bytes, true));
    return posix_fs::sync_folder(folder);
}

Result<std::filesystem::path, IoError> MmapDirectory::replace_file(
    const std::filesystem::path& path, Bytes bytes, bool sync_folder_first) const {
    QX_LOG(Level::Debug, LOG_TARGET, "Atomic Write {}", debug_path(path));
    const std::filesystem::path full_path = inner_->root / path;
    std::filesystem::path folder = full_path.parent_path();
    if (folder.empty()) {
        return Err{
            IoError(IoErrorKind::InvalidInput,
                    fmt::format("Path {} does not have parent directory.", debug_path(full_path)))};
    }
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // Until that rename, readers see the old content in full; each step below runs only if those
    // before it succeeded.
    auto [temporary_path, file] = QX_TRY(create_temporary(folder));
    Result<void, IoError> written = posix_fs::write_all(file, bytes);
    if (written && sync_folder_first) {
        // Starts sending the data out now, so the disk can work on it during the folder sync and
        // the full sync has less to wait for.
        posix_fs::start_writeback(file);
        written = posix_fs::sync_folder(folder);
    }
    if (written) {
        // Must come before the rename: otherwise a power failure could leave the final name on a
        // file whose data never reached the disk.
        written = posix_fs::full_sync(file);
    }
    // Assigning an empty descriptor closes the file before it is renamed or removed.
    file = posix_fs::FileDescriptor(-1);
    if (written) {
        written = posix_fs::rename(temporary_path, full_path);
    }
    // The result of the cleanup is dropped so that the caller gets the error that stopped the
    // write. A temporary file left behind is a case for remove_abandoned_temporaries.
    if (!written) {
        (void)posix_fs::remove_file(temporary_path);
        return Err{std::move(written).error()};
    }
    inner_->forget_mapping(full_path);
    return folder;
}

// Must not run while an atomic write is under way in the folder: a temporary file in use has the
// same kind of name and would be removed before its rename. Looks at the root only, not at folders
// below it.
Result<size_t, IoError> MmapDirectory::remove_abandoned_temporaries() const {
    // Collected first and removed afterwards, so the folder does not change while it is being
    // listed.
    std::vector<std::filesystem::path> abandoned;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(inner_->root, error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code kind_error;
        // The name is tested first, which spares a file query for the other entries. An entry
        // whose kind cannot be found out counts as not regular and is left alone.
        if (is_temporary_name(entry->path().filename().native()) &&
            entry->is_regular_file(kind_error)) {
            abandoned.push_back(entry->path());
        }
    }
    // A listing that broke off ends the loop as well, so the error is checked before anything is
    // removed.
    if (error) {
        return Err{IoError::from_errno(error.value())};
    }
    for (const std::filesystem::path& path : abandoned) {
        QX_LOG(Level::Info, LOG_TARGET, "Removing abandoned temporary file {}", debug_path(path));
        // The first failure ends the cleanup with an error; files removed before it stay removed.
        QX_TRY(posix_fs::remove_file(path));
    }
    return abandoned.size();
}

// Makes created, renamed and deleted entries of the root durable, but neither the data of the
// files nor the entries of folders below.
Result<void, IoError> MmapDirectory::sync_directory() const {
    return posix_fs::sync_folder(inner_->root);
}

Result<DirectoryLock, LockError> MmapDirectory::acquire_lock(const LockDescriptor& lock) const {
    // The file is created on first use and only serves to carry the lock. It must not be deleted
    // on release: a process could then lock a new file of that name while another still holds the
    // old one.
    Result<posix_fs::FileDescriptor, IoError> file =
        posix_fs::open_or_create(inner_->root / lock.filepath);
    if (!file) {
        return Err{LockError::io(std::move(file).error())};
    }
    Result<void, IoError> locked = posix_fs::lock_exclusive(*file, lock.is_blocking);
    if (!locked) {
        // A blocking request waits while the lock is held, so its failure is a real error. Without
        // blocking, a failure of the lock call is reported as busy, whatever its cause.
        if (lock.is_blocking) {
            return Err{LockError::io(std::move(locked).error())};
        }
        return Err{LockError::lock_busy()};
    }
    // The holder takes over the descriptor, so the lock lasts as long as the holder does. On the
    // error paths above, the descriptor closes on return.
    return DirectoryLock(std::make_unique<ReleaseLockFile>(std::move(*file), lock.filepath));
}

Result<WatchSubscription, QuarrixError> MmapDirectory::watch(WatchCallback callback) const {
    // The watcher belongs to Inner, so callbacks registered through different copies of the
    // directory meet in one watcher on the same meta file.
    return inner_->watcher.watch(std::move(callback));
}

}  // namespace quarrix
