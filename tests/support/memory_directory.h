// Tests and fuzz targets only: a directory whose files live in memory. Every read hands out
// a fresh copy placed against an inaccessible page, so that a reader straying past a file's
// end faults at once, with or without a sanitizer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/sync.h"
#include "engine/directory/directory.h"

namespace quarrix::robustness {

// Copies share the files. Locks are always granted and watches never fire: the users are
// single-threaded tests that open what they just wrote.
class MemoryDirectory final : public Directory {
  public:
    MemoryDirectory();

    // Creates or replaces the file, as damage done behind the engine's back.
    void put(const std::filesystem::path& path, std::vector<uint8_t> bytes) const;
    // The file as it is now, written completely or not.
    std::optional<std::vector<uint8_t>> bytes(const std::filesystem::path& path) const;

    std::unique_ptr<Directory> box_clone() const override;
    std::string debug() const override;
    Result<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
        const std::filesystem::path& path) const override;
    Result<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
    Result<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
    // The file exists, empty, from here on; the writer appends to it as it goes.
    Result<WriteHandle, OpenWriteError> open_write(
        const std::filesystem::path& path) const override;
    Result<std::vector<uint8_t>, OpenReadError> atomic_read(
        const std::filesystem::path& path) const override;
    Result<void, IoError> atomic_write(const std::filesystem::path& path,
                                       Bytes bytes) const override;
    Result<void, IoError> sync_directory() const override { return {}; }
    Result<DirectoryLock, LockError> acquire_lock(const LockDescriptor& lock) const override;
    Result<WatchSubscription, QuarrixError> watch(WatchCallback callback) const override;

    // The files by path, shared by the copies and by the writers they hand out.
    using Files = Mutex<std::map<std::filesystem::path, std::vector<uint8_t>>>;

  private:
    std::shared_ptr<Files> files_;
};

}  // namespace quarrix::robustness
