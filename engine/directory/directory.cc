/*
 * Supplies the default whole-file read and the buffering half of file writing. WriteHandle gathers
 * small writes and hands them to the inner writer in call order: the buffer is emptied before any
 * chunk goes through directly, and before flushing, terminating or giving the writer away.
 */
#include "engine/directory/directory.h"

#include "engine/common/panic.h"

namespace quarrix {

Result<FileSlice, OpenReadError> Directory::open_read(const std::filesystem::path& path) const {
    std::shared_ptr<const FileHandle> handle = QX_TRY(get_file_handle(path));
    return FileSlice(std::move(handle));
}

WriteHandle::WriteHandle(std::unique_ptr<TerminatingWrite> inner) : inner_(std::move(inner)) {
    buffer_.reserve(BUFFER_CAPACITY);
}

WriteHandle::~WriteHandle() {
    // inner_ is null after a move or into_inner; there is nothing left to write to then.
    if (inner_ != nullptr && !buffer_.empty()) {
        (void)write_out_buffer();
    }
}

TerminatingWrite& WriteHandle::inner() {
    QX_CHECK(inner_ != nullptr, "WriteHandle used after its writer was taken");
    return *inner_;
}

Result<void, IoError> WriteHandle::write_out_buffer() {
    size_t written = 0;
    Result<void, IoError> outcome;
    while (written < buffer_.size()) {
        Result<size_t, IoError> n = inner().write(Bytes(buffer_).subspan(written));
        if (!n) {
            outcome = Err{std::move(n).error()};
            break;
        }
        // A writer that accepts nothing would otherwise keep this loop running forever.
        if (*n == 0) {
            outcome = Err{IoError(IoErrorKind::Other, "failed to write the buffered data")};
            break;
        }
        written += *n;
    }
    // What the inner writer took is gone from the buffer even when a later write failed.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(written));
    return outcome;
}

Result<bool, IoError> WriteHandle::buffer(Bytes bytes) {
    // With 8000 bytes held, 100 more fit in the 8192; 300 more empty the buffer and are then kept,
    // while 9000 empty it and are left to the caller.
    if (buffer_.size() + bytes.size() > BUFFER_CAPACITY) {
        QX_TRY(write_out_buffer());
    }
    if (bytes.size() >= BUFFER_CAPACITY) {
        return false;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
}

Result<size_t, IoError> WriteHandle::write(Bytes bytes) {
    if (QX_TRY(buffer(bytes))) {
        return bytes.size();
    }
    return inner().write(bytes);
}

Result<void, IoError> WriteHandle::write_all(Bytes bytes) {
    if (QX_TRY(buffer(bytes))) {
        return {};
    }
    return inner().write_all(bytes);
}

Result<void, IoError> WriteHandle::flush() {
    QX_TRY(write_out_buffer());
    return inner().flush();
}

Result<void, IoError> WriteHandle::terminate_ref() {
    QX_TRY(flush());
    return inner().terminate_ref();
}

Result<std::unique_ptr<TerminatingWrite>, IoError> WriteHandle::into_inner() && {
    // On failure the handle keeps its writer, along with the bytes not yet accepted.
    QX_TRY(write_out_buffer());
    return std::move(inner_);
}

}  // namespace quarrix
