// The directory layer's errors and their texts, which the engine error embeds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "engine/common/io_error.h"
#include "engine/core/version.h"

namespace quarrix {

// Why a file cannot be read by this engine build.
class Incompatibility {
  public:
    struct VersionMismatch {
        Version library_version;
        Version index_version;
    };
    struct CompressionFormatMismatch {
        std::string library_compression_format;
        std::string index_compression_format;
    };

    Incompatibility(VersionMismatch v) : repr_(v) {}
    Incompatibility(CompressionFormatMismatch c) : repr_(std::move(c)) {}

    const std::variant<VersionMismatch, CompressionFormatMismatch>& repr() const { return repr_; }
    // The error sentence, ". ", and the advice sentence.
    std::string debug() const;

  private:
    std::variant<VersionMismatch, CompressionFormatMismatch> repr_;
};

// Opening the index folder.
struct OpenDirectoryError {
    enum class Kind { DoesNotExist, NotADirectory, FailedToCreateTempDir, IoError };

    Kind kind;
    std::filesystem::path directory_path;  // Empty for FailedToCreateTempDir.
    std::optional<IoError> io_error;       // For FailedToCreateTempDir and IoError.

    static OpenDirectoryError does_not_exist(std::filesystem::path path);
    static OpenDirectoryError not_a_directory(std::filesystem::path path);
    static OpenDirectoryError failed_to_create_temp_dir(IoError error);
    static OpenDirectoryError io(IoError error, std::filesystem::path path);

    std::string display() const;
    std::string debug() const;
};

// Opening a file for reading.
struct OpenReadError {
    enum class Kind { FileDoesNotExist, IoError, IncompatibleIndex };

    Kind kind;
    std::filesystem::path filepath;
    std::optional<IoError> io_error;
    std::optional<Incompatibility> incompatibility;

    static OpenReadError file_does_not_exist(std::filesystem::path path);
    static OpenReadError io(IoError error, std::filesystem::path path);
    static OpenReadError incompatible_index(Incompatibility incompatibility);

    std::string display() const;
    std::string debug() const;
};

// Creating a file for writing.
struct OpenWriteError {
    enum class Kind { FileAlreadyExists, IoError };

    Kind kind;
    std::filesystem::path filepath;
    std::optional<IoError> io_error;

    static OpenWriteError file_already_exists(std::filesystem::path path);
    static OpenWriteError io(IoError error, std::filesystem::path path);

    std::string display() const;
    std::string debug() const;
};

// Deleting a file; it has no display text.
struct DeleteError {
    enum class Kind { FileDoesNotExist, IoError };

    Kind kind;
    std::filesystem::path filepath;
    std::optional<IoError> io_error;

    static DeleteError file_does_not_exist(std::filesystem::path path);
    static DeleteError io(IoError error, std::filesystem::path path);

    std::string debug() const;
};

// Taking a lock file; it has no display text.
struct LockError {
    enum class Kind { LockBusy, IoError };

    Kind kind;
    std::optional<IoError> io_error;

    static LockError lock_busy() { return LockError{Kind::LockBusy, std::nullopt}; }
    static LockError io(IoError error) { return LockError{Kind::IoError, std::move(error)}; }

    std::string debug() const;
};

}  // namespace quarrix
