// The directory the engine works with. Over another directory it records every file the
// engine creates in ".managed.json", so that garbage collection can delete those no commit
// uses any more; it puts the footer on every file written with open_write and checks and
// strips it on every open_read.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/common/sync.h"
#include "engine/directory/directory.h"

namespace quarrix {

struct MetaInformation {
    // Relative paths of the files created through the directory and not yet collected.
    std::set<std::filesystem::path> managed_paths;

    // "MetaInformation { managed_paths: {\"a.idx\", \"meta.json\"} }".
    std::string debug() const;
};

struct GarbageCollectionResult {
    // Deleted, or found already gone, and so dropped from the list.
    std::vector<std::filesystem::path> deleted_paths;
    // Could not be deleted: they stay listed and the next collection tries again.
    std::vector<std::filesystem::path> failed_paths;
};

// The files that must survive a collection, asked for once per collection while the meta
// lock is held; every other managed file is deleted.
using LivingFiles = std::function<std::set<std::filesystem::path>()>;

// Copies share the managed-file list (under its reader-writer lock) and hold their own copy
// of the inner directory. Registration takes the write side for the insertion and the list
// write; a collection takes the read side while it computes what to delete and the write
// side while it updates the list, never while it deletes. The meta lock file is always
// taken after the list's lock.
class ManagedDirectory final : public Directory {
  public:
    // Reads ".managed.json" through `directory`; without it the list starts empty and
    // nothing is written. A damaged list is DataCorruption.
    static Result<ManagedDirectory> wrap(std::unique_ptr<Directory> directory);

    ManagedDirectory(const ManagedDirectory& other);
    ManagedDirectory(ManagedDirectory&&) noexcept = default;

    // Adds the path to the list and rewrites ".managed.json" when it is new. Names starting
    // with "." are never managed. The path stays listed even when writing the list failed.
    Result<void, IoError> register_file_as_managed(const std::filesystem::path& path) const;
    // The same for several paths with one rewrite of ".managed.json", for a writer about to
    // create a group of files: their later open_write finds them listed and writes nothing.
    Result<void, IoError> register_files_as_managed(
        std::span<const std::filesystem::path> paths) const;

    // Deletes every managed file that `get_living_files` does not name. Fails only when the
    // meta lock cannot be taken or the final folder sync or list write fails; a file that
    // cannot be deleted is logged and reported, not an error.
    Result<GarbageCollectionResult> garbage_collect(const LivingFiles& get_living_files) const;

    // The list as it is now.
    std::set<std::filesystem::path> managed_paths() const;

    std::unique_ptr<Directory> box_clone() const override;
    std::string debug() const override;
    // The body slice of open_read.
    Result<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
        const std::filesystem::path& path) const override;
    // The body without the footer. A missing or damaged footer is an IoError with the path;
    // a footer of another index format is IncompatibleIndex.
    Result<FileSlice, OpenReadError> open_read(const std::filesystem::path& path) const override;
    // open_read that also reads the whole body back and compares its CRC-32 with the
    // footer's: a mismatch is DataCorruption naming the file. For files small enough, or
    // about to be read whole anyway, that damage must not be answered from.
    Result<FileSlice> open_read_verified(const std::filesystem::path& path) const;
    // Leaves the list alone: the file stays listed until a collection finds it gone.
    Result<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
    Result<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
    // Registers the path before the file exists; the writer appends the footer when it is
    // terminated.
    Result<WriteHandle, OpenWriteError> open_write(
        const std::filesystem::path& path) const override;
    // Registered and footed like open_write's.
    Result<WriteHandle, OpenWriteError> open_write_unsynced(
        const std::filesystem::path& path) const override;
    Result<void, IoError> sync_files(std::span<const std::filesystem::path> paths) const override;
    Result<std::vector<uint8_t>, OpenReadError> atomic_read(
        const std::filesystem::path& path) const override;
    // Registers the path; no footer.
    Result<void, IoError> atomic_write(const std::filesystem::path& path,
                                       Bytes bytes) const override;
    // The same, after the folder's sync.
    Result<void, IoError> atomic_write_after_folder_sync(const std::filesystem::path& path,
                                                         Bytes bytes) const override;
    Result<void, IoError> sync_directory() const override;
    // Under the list's write side, so that no registration of this list is mid-write.
    Result<size_t, IoError> remove_abandoned_temporaries() const override;
    Result<DirectoryLock, LockError> acquire_lock(const LockDescriptor& lock) const override;
    Result<WatchSubscription, QuarrixError> watch(WatchCallback callback) const override;

  private:
    ManagedDirectory(std::unique_ptr<Directory> directory,
                     std::shared_ptr<RwLock<MetaInformation>> meta_informations)
        : directory_(std::move(directory)), meta_informations_(std::move(meta_informations)) {}

    // Registers the path, then puts the footer under the inner directory's new file.
    Result<WriteHandle, OpenWriteError> footed_file(
        const std::filesystem::path& path,
        Result<WriteHandle, OpenWriteError> (Directory::*create)(const std::filesystem::path&)
            const) const;

    std::unique_ptr<Directory> directory_;
    std::shared_ptr<RwLock<MetaInformation>> meta_informations_;
};

// Writes the list whole to ".managed.json" with an atomic write whose rename the next folder
// sync makes durable: one compact JSON array of strings and a newline. A path that is not
// UTF-8 cannot be written.
Result<void, IoError> save_managed_paths(const Directory& directory, const MetaInformation& meta);

}  // namespace quarrix
