/*
 * Implements the engine's directory interface over one map from path to bytes. Directory clones
 * and writers hold the same shared map, so a change made through one is seen by the others. Reads
 * go through bytes(), which copies a file out, while put() replaces a file whole and serves
 * atomic_write too.
 */
#include "tests/support/memory_directory.h"

#include "engine/common/guard_page_testing.h"

namespace quarrix::robustness {
namespace {

constexpr std::string_view FILES_POISONED = "the memory directory's file lock is poisoned";

// Appends straight into the shared file, so that what a failed writer left is visible.
class MemoryFileWriter final : public TerminatingWrite {
  public:
    MemoryFileWriter(std::shared_ptr<MemoryDirectory::Files> files, std::filesystem::path path)
        : files_(std::move(files)), path_(std::move(path)) {}

    Result<size_t, IoError> write(Bytes bytes) override {
        // Looked up by path on each write, and created if absent: a file deleted while its writer
        // is open comes back holding only the later writes.
        std::vector<uint8_t>& file = (*files_->lock(FILES_POISONED))[path_];
        file.insert(file.end(), bytes.begin(), bytes.end());
        return bytes.size();
    }
    // Nothing is buffered, so flushing and terminating have no work left to do.
    Result<void, IoError> flush() override { return {}; }
    Result<void, IoError> terminate_ref() override { return {}; }

  private:
    std::shared_ptr<MemoryDirectory::Files> files_;
    std::filesystem::path path_;
};

// Holds nothing, so acquiring the same lock twice succeeds both times.
class NoLock final : public DirectoryLock::Holder {};

}  // namespace

MemoryDirectory::MemoryDirectory() : files_(std::make_shared<Files>()) {}

void MemoryDirectory::put(const std::filesystem::path& path, std::vector<uint8_t> bytes) const {
    (*files_->lock(FILES_POISONED))[path] = std::move(bytes);
}

std::optional<std::vector<uint8_t>> MemoryDirectory::bytes(
    const std::filesystem::path& path) const {
    // The named guard stays held until the return value has been copied, which keeps the iterator
    // valid.
    const auto files = files_->lock(FILES_POISONED);
    const auto found = files->find(path);
    if (found == files->end()) {
        return std::nullopt;
    }
    return found->second;
}

std::unique_ptr<Directory> MemoryDirectory::box_clone() const {
    // Copies the pointer to the map, not the files.
    return std::make_unique<MemoryDirectory>(*this);
}

std::string MemoryDirectory::debug() const {
    return "MemoryDirectory";
}

Result<std::shared_ptr<const FileHandle>, OpenReadError> MemoryDirectory::get_file_handle(
    const std::filesystem::path& path) const {
    const std::optional<std::vector<uint8_t>> file = bytes(path);
    if (!file) {
        return Err{OpenReadError::file_does_not_exist(path)};
    }
    // Built from the copy taken above, so a later put or delete does not alter what an open handle
    // reads.
    return std::make_shared<const BytesFileHandle>(guarded_bytes(*file, true));
}

Result<void, DeleteError> MemoryDirectory::delete_file(const std::filesystem::path& path) const {
    // erase returns how many entries it removed; 0 means that there was no such file.
    if (files_->lock(FILES_POISONED)->erase(path) == 0) {
        return Err{DeleteError::file_does_not_exist(path)};
    }
    return {};
}

Result<bool, OpenReadError> MemoryDirectory::exists(const std::filesystem::path& path) const {
    return files_->lock(FILES_POISONED)->contains(path);
}

Result<WriteHandle, OpenWriteError> MemoryDirectory::open_write(
    const std::filesystem::path& path) const {
    // emplace leaves an existing entry untouched and reports false, so an existing file, even an
    // empty one, is refused rather than truncated.
    if (!files_->lock(FILES_POISONED)->emplace(path, std::vector<uint8_t>()).second) {
        return Err{OpenWriteError::file_already_exists(path)};
    }
    return WriteHandle(std::make_unique<MemoryFileWriter>(files_, path));
}

Result<std::vector<uint8_t>, OpenReadError> MemoryDirectory::atomic_read(
    const std::filesystem::path& path) const {
    std::optional<std::vector<uint8_t>> file = bytes(path);
    if (!file) {
        return Err{OpenReadError::file_does_not_exist(path)};
    }
    // Moves the copy out instead of copying the bytes a second time.
    return *std::move(file);
}

Result<void, IoError> MemoryDirectory::atomic_write(const std::filesystem::path& path,
                                                    Bytes bytes) const {
    // Unlike open_write, this overwrites an existing file, and the new content appears in one
    // step.
    put(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return {};
}

Result<DirectoryLock, LockError> MemoryDirectory::acquire_lock(const LockDescriptor&) const {
    return DirectoryLock(std::make_unique<NoLock>());
}

Result<WatchSubscription, QuarrixError> MemoryDirectory::watch(WatchCallback) const {
    // The callback is dropped without being stored, so later writes have nothing to call.
    return WatchSubscription();
}

}  // namespace quarrix::robustness
