// The one error type of every fallible engine operation. Its display texts are part of the
// contract: the application logs and shows them as they stand.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "engine/common/io_error.h"
#include "engine/common/result.h"
#include "engine/directory/error.h"

namespace quarrix {

// Stored data that cannot be decoded: the file (when known) and what is wrong with it.
struct DataCorruption {
    std::optional<std::filesystem::path> filepath;
    std::string comment;

    static DataCorruption comment_only(std::string comment) {
        return DataCorruption{std::nullopt, std::move(comment)};
    }
    static DataCorruption in_file(std::filesystem::path path, std::string comment) {
        return DataCorruption{std::move(path), std::move(comment)};
    }

    // "Data corruption (in file `\"a.idx\"`): comment."
    std::string debug() const;
};

class QuarrixError {
  public:
    // In variant order; the numbers are stable.
    enum class Kind {
        OpenDirectoryError = 0,
        OpenReadError = 1,
        OpenWriteError = 2,
        IndexAlreadyExists = 3,
        LockFailure = 4,
        IoError = 5,
        DataCorruption = 6,
        Poisoned = 7,
        FieldNotFound = 8,
        InvalidArgument = 9,
        ErrorInThread = 10,
        IndexBuilderMissingArgument = 11,
        SchemaError = 12,
        SystemError = 13,
        IncompatibleIndex = 14,
    };

    struct LockFailure {
        LockError error;
        std::optional<std::string> explanation;
    };

    // The conversions the engine relies on.
    QuarrixError(OpenDirectoryError e) : kind_(Kind::OpenDirectoryError), payload_(std::move(e)) {}
    QuarrixError(OpenReadError e) : kind_(Kind::OpenReadError), payload_(std::move(e)) {}
    QuarrixError(OpenWriteError e) : kind_(Kind::OpenWriteError), payload_(std::move(e)) {}
    QuarrixError(IoError e) : kind_(Kind::IoError), payload_(std::move(e)) {}
    QuarrixError(DataCorruption e) : kind_(Kind::DataCorruption), payload_(std::move(e)) {}

    static QuarrixError index_already_exists() { return QuarrixError(Kind::IndexAlreadyExists); }
    static QuarrixError lock_failure(LockError error, std::optional<std::string> explanation) {
        return QuarrixError(Kind::LockFailure, LockFailure{std::move(error), std::move(explanation)});
    }
    static QuarrixError poisoned() { return QuarrixError(Kind::Poisoned); }
    static QuarrixError field_not_found(std::string name) {
        return QuarrixError(Kind::FieldNotFound, std::move(name));
    }
    static QuarrixError invalid_argument(std::string text) {
        return QuarrixError(Kind::InvalidArgument, std::move(text));
    }
    static QuarrixError error_in_thread(std::string text) {
        return QuarrixError(Kind::ErrorInThread, std::move(text));
    }
    static QuarrixError index_builder_missing_argument(std::string name) {
        return QuarrixError(Kind::IndexBuilderMissingArgument, std::move(name));
    }
    static QuarrixError schema_error(std::string text) {
        return QuarrixError(Kind::SchemaError, std::move(text));
    }
    static QuarrixError system_error(std::string text) {
        return QuarrixError(Kind::SystemError, std::move(text));
    }
    static QuarrixError incompatible_index(Incompatibility incompatibility) {
        return QuarrixError(Kind::IncompatibleIndex, std::move(incompatibility));
    }
    // A comment-only data corruption.
    static QuarrixError data_corruption(std::string comment) {
        return QuarrixError(DataCorruption::comment_only(std::move(comment)));
    }

    Kind kind() const { return kind_; }
    std::string_view kind_name() const;

    std::string display() const;
    std::string debug() const;
    // The error-chain link: the wrapped directory or I/O error's display text, for the four
    // variants that wrap one.
    std::optional<std::string> cause() const;

    // Payload access; each stops the thread when the variant differs.
    const OpenDirectoryError& open_directory_error() const;
    const OpenReadError& open_read_error() const;
    const OpenWriteError& open_write_error() const;
    const LockFailure& lock_failure_payload() const;
    const IoError& io_error() const;
    const DataCorruption& data_corruption_payload() const;
    const Incompatibility& incompatibility() const;
    // The text of FieldNotFound, InvalidArgument, ErrorInThread, IndexBuilderMissingArgument,
    // SchemaError and SystemError.
    const std::string& text() const;

  private:
    using Payload = std::variant<std::monostate, OpenDirectoryError, OpenReadError, OpenWriteError,
                                 LockFailure, IoError, DataCorruption, std::string,
                                 Incompatibility>;

    explicit QuarrixError(Kind kind) : kind_(kind) {}
    QuarrixError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace quarrix
