// I/O errors: a kind, the platform's error number when there is one, and a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarrix {

enum class IoErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    InvalidInput,
    InvalidData,
    UnexpectedEof,
    Interrupted,
    Other,
};

std::string_view io_error_kind_name(IoErrorKind kind);

class IoError {
  public:
    IoError(IoErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    // From an errno value: the kind it maps to and the platform's description.
    static IoError from_errno(int error_number);
    // From the calling thread's errno.
    static IoError last_os_error();

    IoErrorKind kind() const { return kind_; }
    int os_error() const { return os_error_; }
    // "No such file or directory (os error 2)" for platform errors; the message otherwise.
    std::string display() const;
    // The platform's description, as the engine's error texts embed it; same as display.
    std::string debug() const { return display(); }
    const std::string& message() const { return message_; }

    friend bool operator==(const IoError&, const IoError&) = default;

  private:
    IoErrorKind kind_;
    std::string message_;
    int os_error_ = 0;
};

inline IoError unexpected_eof() {
    return IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
}

}  // namespace quarrix
