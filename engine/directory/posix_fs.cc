#include "engine/directory/posix_fs.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarrix::posix_fs {

namespace {

// Runs `call` until it is not interrupted by a signal; -1 leaves the reason in errno.
template <class F>
auto retry_interrupted(F&& call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

Result<FileDescriptor, IoError> open_with(const std::filesystem::path& path,
                                          int flags,
                                          mode_t mode = 0) {
    const int fd = retry_interrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
    if (fd < 0) {
        return Err{IoError::last_os_error()};
    }
    return FileDescriptor(fd);
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    // A failed close cannot lose data here: everything that must be durable was synced
    // before, and close is not retried on EINTR because the descriptor is gone either way.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Result<FileDescriptor, IoError> open_read_only(const std::filesystem::path& path) {
#ifdef O_NOATIME
    // Reading a file just written would stamp its access time: an inode update that waits for
    // the journal commit of whatever another thread syncs at that moment, so that a reader
    // reload after a commit waited for the disk behind a merge or a list write. Only the
    // file's owner may ask for this; anyone else opens the file as usual.
    Result<FileDescriptor, IoError> file = open_with(path, O_RDONLY | O_NOATIME);
    if (file || file.error().os_error() != EPERM) {
        return file;
    }
#endif
    return open_with(path, O_RDONLY);
}

Result<FileDescriptor, IoError> create_new(const std::filesystem::path& path) {
    return open_with(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
}

Result<FileDescriptor, IoError> open_or_create(const std::filesystem::path& path) {
    return open_with(path, O_WRONLY | O_CREAT, 0666);
}

Result<uint64_t, IoError> file_len(const FileDescriptor& file) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return Err{IoError::last_os_error()};
    }
    return static_cast<uint64_t>(info.st_size);
}

bool path_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<size_t, IoError> write(const FileDescriptor& file, Bytes bytes) {
    const ssize_t n =
        retry_interrupted([&] { return ::write(file.get(), bytes.data(), bytes.size()); });
    if (n < 0) {
        return Err{IoError::last_os_error()};
    }
    return static_cast<size_t>(n);
}

Result<void, IoError> write_all(const FileDescriptor& file, Bytes bytes) {
    while (!bytes.empty()) {
        const size_t n = QX_TRY(write(file, bytes));
        if (n == 0) {
            return Err{IoError(IoErrorKind::Other, "failed to write whole buffer")};
        }
        bytes = bytes.subspan(n);
    }
    return {};
}

Result<size_t, IoError> read(const FileDescriptor& file, std::span<uint8_t> buffer) {
    const ssize_t n =
        retry_interrupted([&] { return ::read(file.get(), buffer.data(), buffer.size()); });
    if (n < 0) {
        return Err{IoError::last_os_error()};
    }
    return static_cast<size_t>(n);
}

Result<std::vector<uint8_t>, IoError> read_to_end(const FileDescriptor& file) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[8192];
    for (;;) {
        const size_t n = QX_TRY(read(file, chunk));
        if (n == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

Result<void, IoError> full_sync(const FileDescriptor& file) {
#ifdef __APPLE__
    const int rc = retry_interrupted([&] { return ::fcntl(file.get(), F_FULLFSYNC); });
#else
    const int rc = retry_interrupted([&] { return ::fsync(file.get()); });
#endif
    if (rc != 0) {
        return Err{IoError::last_os_error()};
    }
    return {};
}

Result<void, IoError> sync_folder(const std::filesystem::path& folder) {
    const FileDescriptor descriptor = QX_TRY(open_with(folder, O_RDONLY | O_DIRECTORY));
    return full_sync(descriptor);
}

void start_writeback(const FileDescriptor& file) {
#ifdef __linux__
    // Only a hint: a failure here leaves the pages for full_sync, which reports errors.
    (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
#endif
}

Result<void, IoError> full_sync_all(std::span<const std::filesystem::path> paths) {
    std::vector<FileDescriptor> files;
    files.reserve(paths.size());
    for (const std::filesystem::path& path : paths) {
        files.push_back(QX_TRY(open_read_only(path)));
        start_writeback(files.back());
    }
    for (const FileDescriptor& file : files) {
        QX_TRY(full_sync(file));
    }
    return {};
}

Result<void, IoError> rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (retry_interrupted([&] { return std::rename(from.c_str(), to.c_str()); }) != 0) {
        return Err{IoError::last_os_error()};
    }
    return {};
}

Result<void, IoError> remove_file(const std::filesystem::path& path) {
    if (retry_interrupted([&] { return ::unlink(path.c_str()); }) != 0) {
        return Err{IoError::last_os_error()};
    }
    return {};
}

Result<void, IoError> lock_exclusive(const FileDescriptor& file, bool wait) {
    const int operation = wait ? LOCK_EX : LOCK_EX | LOCK_NB;
    if (retry_interrupted([&] { return ::flock(file.get(), operation); }) != 0) {
        return Err{IoError::last_os_error()};
    }
    return {};
}

ReadOnlyMap::~ReadOnlyMap() {
    ::munmap(const_cast<uint8_t*>(data_), len_);
}

Result<std::shared_ptr<const ReadOnlyMap>, IoError> map_read_only(const FileDescriptor& file,
                                                                  size_t len) {
    void* address = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, file.get(), 0);
    if (address == MAP_FAILED) {
        return Err{IoError::last_os_error()};
    }
    return std::make_shared<const ReadOnlyMap>(ReadOnlyMap::MadeByMapReadOnly{},
                                               static_cast<const uint8_t*>(address), len);
}

}  // namespace quarrix::posix_fs
