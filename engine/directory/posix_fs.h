// The platform calls of the directory layer, in one place so that another platform can
// differ here and nowhere else. Every call is retried while a signal interrupts it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/io_error.h"
#include "engine/common/result.h"

namespace quarrix::posix_fs {

// An open file descriptor, closed when its owner ends.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

Result<FileDescriptor, IoError> open_read_only(const std::filesystem::path& path);
// Creates the file for writing (permission bits 0666 less the umask); a file already there
// is an AlreadyExists error and stays untouched.
Result<FileDescriptor, IoError> create_new(const std::filesystem::path& path);
// Opens the file for writing, creating it when missing, never truncating it (lock files).
Result<FileDescriptor, IoError> open_or_create(const std::filesystem::path& path);

Result<uint64_t, IoError> file_len(const FileDescriptor& file);
// True when the path's metadata can be read.
bool path_exists(const std::filesystem::path& path);

// Some of the bytes (at least one for a non-empty input).
Result<size_t, IoError> write(const FileDescriptor& file, Bytes bytes);
Result<void, IoError> write_all(const FileDescriptor& file, Bytes bytes);
// Up to buffer.size() bytes; 0 at the end of the file.
Result<size_t, IoError> read(const FileDescriptor& file, std::span<uint8_t> buffer);
Result<std::vector<uint8_t>, IoError> read_to_end(const FileDescriptor& file);

// Everything written to the file reaches stable storage: fsync, and on macOS F_FULLFSYNC,
// since its fsync stops at the drive's cache.
Result<void, IoError> full_sync(const FileDescriptor& file);
// The same for a folder's entries: names created, renamed or removed in it.
Result<void, IoError> sync_folder(const std::filesystem::path& folder);
// Starts writing the file's dirty pages out without waiting for them, so that a later
// full_sync finds them on their way; on Linux only (elsewhere nothing happens). Durability
// still needs full_sync.
void start_writeback(const FileDescriptor& file);
// full_sync of every file, which must exist. Their data is sent out together first: the
// first sync then commits the file system's journal for all of them and the others find
// little left to wait for, instead of one journal commit after another.
Result<void, IoError> full_sync_all(std::span<const std::filesystem::path> paths);

// Replaces `to` in one step: a reader sees the old file or the new one, never a mix.
Result<void, IoError> rename(const std::filesystem::path& from, const std::filesystem::path& to);
Result<void, IoError> remove_file(const std::filesystem::path& path);

// An exclusive advisory lock on the whole file, tied to this descriptor: flock rather than
// fcntl locks, because fcntl locks belong to the process, so two acquisitions in one process
// would not exclude each other, and closing any descriptor of the file would drop them.
// Without waiting, a lock held elsewhere is an error of kind Other (EWOULDBLOCK).
Result<void, IoError> lock_exclusive(const FileDescriptor& file, bool wait);

// A read-only shared map of a whole file; unmapped when the last owner ends. The descriptor
// it was made from may be closed at once.
class ReadOnlyMap {
    struct MadeByMapReadOnly {
        explicit MadeByMapReadOnly() = default;
    };

  public:
    ReadOnlyMap(MadeByMapReadOnly, const uint8_t* data, size_t len) : data_(data), len_(len) {}
    ReadOnlyMap(const ReadOnlyMap&) = delete;
    ReadOnlyMap& operator=(const ReadOnlyMap&) = delete;
    ~ReadOnlyMap();

    std::span<const uint8_t> bytes() const { return {data_, len_}; }

  private:
    friend Result<std::shared_ptr<const ReadOnlyMap>, IoError> map_read_only(
        const FileDescriptor& file, size_t len);

    const uint8_t* data_;
    size_t len_;
};

// `len` must be the file's length and not 0 (mapping nothing is an error on POSIX).
Result<std::shared_ptr<const ReadOnlyMap>, IoError> map_read_only(const FileDescriptor& file,
                                                                  size_t len);

}  // namespace quarrix::posix_fs
