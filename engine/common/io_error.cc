/*
 * Turns errno values into IoError objects and formats them for display. from_errno combines the
 * kind from kind_of_errno with the platform's text and keeps the number, which display later
 * appends.
 */
#include "engine/common/io_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace quarrix {

namespace {

// InvalidData and UnexpectedEof are not produced here; errors of those kinds have to be built
// directly.
IoErrorKind kind_of_errno(int error_number) {
    switch (error_number) {
        case ENOENT:
            return IoErrorKind::NotFound;
        case EACCES:
        case EPERM:
            return IoErrorKind::PermissionDenied;
        case EEXIST:
            return IoErrorKind::AlreadyExists;
        case EINVAL:
            return IoErrorKind::InvalidInput;
        case EINTR:
            return IoErrorKind::Interrupted;
        default:
            return IoErrorKind::Other;
    }
}

}  // namespace

std::string_view io_error_kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound:
            return "NotFound";
        case IoErrorKind::PermissionDenied:
            return "PermissionDenied";
        case IoErrorKind::AlreadyExists:
            return "AlreadyExists";
        case IoErrorKind::InvalidInput:
            return "InvalidInput";
        case IoErrorKind::InvalidData:
            return "InvalidData";
        case IoErrorKind::UnexpectedEof:
            return "UnexpectedEof";
        case IoErrorKind::Interrupted:
            return "Interrupted";
        case IoErrorKind::Other:
            return "Other";
    }
    // Reached only when `kind` holds a value outside the enumerators.
    return "Other";
}

IoError IoError::from_errno(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be `buffer`.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    // The constructor takes a std::string, so the text is copied before `buffer` goes out of
    // scope.
    IoError error(kind_of_errno(error_number), text);
    error.os_error_ = error_number;
    return error;
}

// Call it straight after the failing call, since other library calls may overwrite errno.
IoError IoError::last_os_error() {
    return from_errno(errno);
}

std::string IoError::display() const {
    // Zero marks an error built without a platform number, so such a message gets no suffix.
    if (os_error_ != 0) {
        return fmt::format("{} (os error {})", message_, os_error_);
    }
    return message_;
}

}  // namespace quarrix
