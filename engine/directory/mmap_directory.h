// The directory over a folder of the file system: reads are read-only memory maps shared
// through a cache, new files are buffered and synced when terminated, whole-file replacement
// goes through a temporary file renamed over the target, and locks are flock locks on small
// lock files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/directory/directory.h"
#include "engine/directory/file_watcher.h"

namespace quarrix {

// A cheap handle: copies share the root, the map cache and the meta.json watcher, whose
// polling thread stops when the last copy is gone.
class MmapDirectory final : public Directory {
  public:
    // Opens an existing folder; it is never created.
    static Result<MmapDirectory, OpenDirectoryError> open(const std::filesystem::path& folder,
                                                          FileWatcherOptions watcher_options = {});
    // Over a folder given by its canonical absolute path; nothing is checked or started.
    explicit MmapDirectory(std::filesystem::path canonical_root,
                           FileWatcherOptions watcher_options = {});

    const std::filesystem::path& root_path() const;
    // The full paths whose maps are alive, that is still viewed by someone; sorted.
    std::vector<std::filesystem::path> mapped_files() const;

    std::unique_ptr<Directory> box_clone() const override;
    // "MmapDirectory(\"/the/root\")".
    std::string debug() const override;
    // The first open maps the file and caches the map weakly, so that every later open while
    // a view is alive shares it; an empty file is never mapped.
    Result<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
        const std::filesystem::path& path) const override;
    Result<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
    // False on any failure to read the metadata; never an error.
    Result<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
    Result<WriteHandle, OpenWriteError> open_write(
        const std::filesystem::path& path) const override;
    // Terminating only starts the write-out of the file's pages.
    Result<WriteHandle, OpenWriteError> open_write_unsynced(
        const std::filesystem::path& path) const override;
    Result<void, IoError> sync_files(std::span<const std::filesystem::path> paths) const override;
    Result<std::vector<uint8_t>, OpenReadError> atomic_read(
        const std::filesystem::path& path) const override;
    // Writes and syncs a ".tmp" file beside the target, renames it over the target, then
    // syncs the folder so that the rename itself survives a power failure.
    Result<void, IoError> atomic_write(const std::filesystem::path& path,
                                       Bytes bytes) const override;
    // The same without the folder sync.
    Result<void, IoError> atomic_write_before_folder_sync(const std::filesystem::path& path,
                                                          Bytes bytes) const override;
    // The temporary file's pages are sent out first, so that the folder's sync commits the
    // file system's journal for the folder and the temporary file at once and the file's own
    // sync has little left to wait for.
    Result<void, IoError> atomic_write_after_folder_sync(const std::filesystem::path& path,
                                                         Bytes bytes) const override;
    Result<void, IoError> sync_directory() const override;
    // Every ".tmp" file of atomic_write's naming in the root folder.
    Result<size_t, IoError> remove_abandoned_temporaries() const override;
    Result<DirectoryLock, LockError> acquire_lock(const LockDescriptor& lock) const override;
    // Always succeeds.
    Result<WatchSubscription, QuarrixError> watch(WatchCallback callback) const override;

  private:
    struct Inner;
    Result<WriteHandle, OpenWriteError> create_file(const std::filesystem::path& path,
                                                    bool sync_on_terminate) const;
    // Writes and syncs a temporary file (after a sync of the folder when asked), then renames
    // it over `path`; returns the folder.
    Result<std::filesystem::path, IoError> replace_file(const std::filesystem::path& path,
                                                        Bytes bytes,
                                                        bool sync_folder_first) const;

    std::shared_ptr<Inner> inner_;
};

}  // namespace quarrix
