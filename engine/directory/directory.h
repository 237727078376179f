// The one way the engine reaches the files of an index folder. Implementations: the
// memory-mapped folder (MmapDirectory) and the managed wrapper over it (ManagedDirectory),
// which the rest of the engine uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/lazy.h"
#include "engine/common/owned_bytes.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/directory/error.h"
#include "engine/directory/watch_event_router.h"

namespace quarrix {

// Well-known files of an index folder.
inline constexpr std::string_view META_FILEPATH = "meta.json";
inline constexpr std::string_view MANAGED_FILEPATH = ".managed.json";

// A lock file, relative to the folder, and whether taking it waits for the holder.
struct LockDescriptor {
    std::filesystem::path filepath;
    bool is_blocking = false;
};

// Taken around garbage collection and reader reloads, each for one operation; waits.
inline constinit Lazy<LockDescriptor> META_LOCK{[] {
    return LockDescriptor{".quarrix-meta.lock", true};
}};
// Taken by the index writer for its whole life; a second writer fails at once.
inline constinit Lazy<LockDescriptor> INDEX_WRITER_LOCK{[] {
    return LockDescriptor{".quarrix-writer.lock", false};
}};

// A held lock; dropping it releases the lock.
class DirectoryLock {
  public:
    // What an implementation keeps while the lock is held; releases it when it ends.
    class Holder {
      public:
        virtual ~Holder() = default;
    };

    explicit DirectoryLock(std::unique_ptr<Holder> holder) : holder_(std::move(holder)) {}
    DirectoryLock(DirectoryLock&&) noexcept = default;
    DirectoryLock& operator=(DirectoryLock&&) noexcept = default;

  private:
    std::unique_ptr<Holder> holder_;
};

// A buffered writer over a file's writer, as handed out by open_write. The file is complete
// only once terminate_ref (or terminate) succeeded; a handle dropped before that writes out
// its buffer, ignoring errors, but leaves the file unsynced (and, from the managed
// directory, without a footer, so it cannot be opened). Used by one thread at a time.
class WriteHandle final : public TerminatingWrite {
  public:
    static constexpr size_t BUFFER_CAPACITY = 8192;

    explicit WriteHandle(std::unique_ptr<TerminatingWrite> inner);
    WriteHandle(WriteHandle&&) noexcept = default;
    WriteHandle& operator=(WriteHandle&&) noexcept = default;
    ~WriteHandle() override;

    Result<size_t, IoError> write(Bytes bytes) override;
    Result<void, IoError> write_all(Bytes bytes) override;
    // Writes out the buffer and flushes the inner writer.
    Result<void, IoError> flush() override;
    // Writes out the buffer, flushes, then terminates the inner writer.
    Result<void, IoError> terminate_ref() override;

    // The inner writer, after writing out the buffer.
    Result<std::unique_ptr<TerminatingWrite>, IoError> into_inner() &&;

  private:
    // Keeps the bytes when they fit (true); otherwise writes out the buffer and leaves a
    // chunk as large as the buffer to go straight to the inner writer (false).
    Result<bool, IoError> buffer(Bytes bytes);
    Result<void, IoError> write_out_buffer();
    TerminatingWrite& inner();

    std::unique_ptr<TerminatingWrite> inner_;
    std::vector<uint8_t> buffer_;
};

// Paths are relative to the directory's root. A handle is shared by every engine thread:
// every operation may be called from several threads at once.
class Directory {
  public:
    virtual ~Directory() = default;

    // A new handle on the same underlying state.
    virtual std::unique_ptr<Directory> box_clone() const = 0;
    virtual std::string debug() const = 0;

    // The whole file as shared read-only bytes.
    virtual Result<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
        const std::filesystem::path& path) const = 0;
    // A slice over the whole of get_file_handle.
    virtual Result<FileSlice, OpenReadError> open_read(const std::filesystem::path& path) const;
    // `delete` in other languages' terms; views of the file that are alive stay valid.
    virtual Result<void, DeleteError> delete_file(const std::filesystem::path& path) const = 0;
    virtual Result<bool, OpenReadError> exists(const std::filesystem::path& path) const = 0;
    // A new file; an existing one is never overwritten.
    virtual Result<WriteHandle, OpenWriteError> open_write(
        const std::filesystem::path& path) const = 0;
    // A new file like open_write's, except that terminating it does not wait for stable
    // storage: its writer makes it durable later with sync_files, together with the other
    // files it writes, before anything names it. By default the same as open_write, whose
    // files are durable once terminated.
    virtual Result<WriteHandle, OpenWriteError> open_write_unsynced(
        const std::filesystem::path& path) const {
        return open_write(path);
    }
    // Makes the content of terminated files durable, all of them at once where the storage
    // can group that. Nothing to do by default, as open_write_unsynced synced them already.
    virtual Result<void, IoError> sync_files(std::span<const std::filesystem::path> paths) const {
        (void)paths;
        return {};
    }
    // The whole file, read into memory.
    virtual Result<std::vector<uint8_t>, OpenReadError> atomic_read(
        const std::filesystem::path& path) const = 0;
    // Replaces the file whole: readers see the old content or the new, never a mix, and once
    // this returns the new content survives a crash.
    virtual Result<void, IoError> atomic_write(const std::filesystem::path& path,
                                               Bytes bytes) const = 0;
    // Like atomic_write, except that the rename may stay in memory until the next
    // sync_directory: for a file that a later folder sync always follows before anything
    // depends on its new content. By default atomic_write.
    virtual Result<void, IoError> atomic_write_before_folder_sync(const std::filesystem::path& path,
                                                                  Bytes bytes) const {
        return atomic_write(path, bytes);
    }
    // sync_directory, then atomic_write: every name created before is durable before the new
    // content, which may name it, replaces the old. An implementation may overlap the folder's
    // sync with the new content's. By default the two in turn.
    virtual Result<void, IoError> atomic_write_after_folder_sync(const std::filesystem::path& path,
                                                                 Bytes bytes) const {
        QX_TRY(sync_directory());
        return atomic_write(path, bytes);
    }
    // Makes the folder's entries (created, renamed, deleted names) durable.
    virtual Result<void, IoError> sync_directory() const = 0;
    // Deletes the temporary files of atomic writes that a killed process left behind; returns
    // how many. A live atomic write's temporary file looks the same, so only the holder of
    // the writer lock calls this, before its writer starts. No temporaries by default.
    virtual Result<size_t, IoError> remove_abandoned_temporaries() const { return 0; }
    virtual Result<DirectoryLock, LockError> acquire_lock(const LockDescriptor& lock) const = 0;
    // Calls the callback after each change of meta.json, while the subscription is held.
    virtual Result<WatchSubscription, QuarrixError> watch(WatchCallback callback) const = 0;

  protected:
    // Copies only through a concrete type, never by slicing through the interface.
    Directory() = default;
    Directory(const Directory&) = default;
    Directory& operator=(const Directory&) = default;
};

}  // namespace quarrix
