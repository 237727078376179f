/*
 * Holds a memory-mapped directory by value and hands each overridden call straight to the same
 * method of it, returning the result unchanged. A derived test directory replaces single calls
 * while the others still reach real files. Replacements see calls made on the wrapper, not calls
 * the inner directory makes on itself.
 */
#pragma once

#include <utility>

#include "engine/directory/mmap_directory.h"

namespace quarrix {

// Passes every call to a memory-mapped folder. Test directories derive from it and override
// only the calls they watch or break.
class ForwardingDirectory : public Directory {
  public:
    explicit ForwardingDirectory(MmapDirectory inner) : inner_(std::move(inner)) {}

    Result<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
        const std::filesystem::path& path) const override {
        return inner_.get_file_handle(path);
    }
    Result<void, DeleteError> delete_file(const std::filesystem::path& path) const override {
        return inner_.delete_file(path);
    }
    Result<bool, OpenReadError> exists(const std::filesystem::path& path) const override {
        return inner_.exists(path);
    }
    Result<WriteHandle, OpenWriteError> open_write(
        const std::filesystem::path& path) const override {
        return inner_.open_write(path);
    }
    Result<std::vector<uint8_t>, OpenReadError> atomic_read(
        const std::filesystem::path& path) const override {
        return inner_.atomic_read(path);
    }
    Result<void, IoError> atomic_write(const std::filesystem::path& path,
                                       Bytes bytes) const override {
        return inner_.atomic_write(path, bytes);
    }
    Result<void, IoError> sync_directory() const override { return inner_.sync_directory(); }
    Result<size_t, IoError> remove_abandoned_temporaries() const override {
        return inner_.remove_abandoned_temporaries();
    }
    Result<DirectoryLock, LockError> acquire_lock(const LockDescriptor& lock) const override {
        return inner_.acquire_lock(lock);
    }
    // The callback is taken by value and moved on, so the wrapper keeps no part of the
    // subscription.
    Result<WatchSubscription, QuarrixError> watch(WatchCallback callback) const override {
        return inner_.watch(std::move(callback));
    }

  private:
    // Private, so an override that wants the real effect as well calls the base version, such as
    // ForwardingDirectory::delete_file(path).
    MmapDirectory inner_;
};

}  // namespace quarrix
