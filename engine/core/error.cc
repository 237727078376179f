/*
 * Turns an engine error into its display, debug and cause texts and gives checked access to its
 * payload. The kind selects the case, and the case then reads the payload through the accessor for
 * the type that kind carries. Kind and payload must therefore agree: an accessor used on the wrong
 * kind fails its check instead of returning something empty. A new kind has to be added to
 * kind_name, display and debug, and to cause if it wraps another error.
 */
#include "engine/core/error.h"

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/panic.h"

namespace quarrix {

std::string DataCorruption::debug() const {
    std::string out = "Data corruption";
    if (filepath) {
        out += fmt::format(" (in file `{}`)", debug_str(filepath->string()));
    }
    // The period is added whatever the comment ends with, so "bad" ends as "bad." and "Meta file
    // cannot be read." ends with two periods.
    return out + ": " + comment + ".";
}

// The views point at string literals, so they stay valid after the error is gone. The switch has
// no default, which lets a compiler warn about an unhandled kind; the last return is reached just
// for a value outside the enumeration.
std::string_view QuarrixError::kind_name() const {
    switch (kind_) {
        case Kind::OpenDirectoryError:
            return "OpenDirectoryError";
        case Kind::OpenReadError:
            return "OpenReadError";
        case Kind::OpenWriteError:
            return "OpenWriteError";
        case Kind::IndexAlreadyExists:
            return "IndexAlreadyExists";
        case Kind::LockFailure:
            return "LockFailure";
        case Kind::IoError:
            return "IoError";
        case Kind::DataCorruption:
            return "DataCorruption";
        case Kind::Poisoned:
            return "Poisoned";
        case Kind::FieldNotFound:
            return "FieldNotFound";
        case Kind::InvalidArgument:
            return "InvalidArgument";
        case Kind::ErrorInThread:
            return "ErrorInThread";
        case Kind::IndexBuilderMissingArgument:
            return "IndexBuilderMissingArgument";
        case Kind::SchemaError:
            return "SchemaError";
        case Kind::SystemError:
            return "SystemError";
        case Kind::IncompatibleIndex:
            return "IncompatibleIndex";
    }
    return "Unknown";
}

// Wrapped directory errors appear in their debug form inside the quotes, while plain texts are
// inserted unescaped. The two kinds without a payload return fixed text and must not call an
// accessor, since their payload is the empty monostate.
std::string QuarrixError::display() const {
    switch (kind_) {
        case Kind::OpenDirectoryError:
            return fmt::format("Failed to open the directory: '{}'", open_directory_error().debug());
        case Kind::OpenReadError:
            return fmt::format("Failed to open file for read: '{}'", open_read_error().debug());
        case Kind::OpenWriteError:
            return fmt::format("Failed to open file for write: '{}'", open_write_error().debug());
        case Kind::IndexAlreadyExists:
            return "Index already exists";
        // The braces limit the scope of f; without them the later case labels would jump over its
        // initialisation, which does not compile.
        case Kind::LockFailure: {
            const LockFailure& f = lock_failure_payload();
            // The explanation is printed as an optional: Some("held elsewhere") when present, None
            // when absent.
            return fmt::format("Failed to acquire Lockfile: {}. {}", f.error.debug(),
                               debug_opt_str(f.explanation));
        }
        case Kind::IoError:
            // The I/O error gives its display text here, but its debug text in debug().
            return fmt::format("An IO error occurred: '{}'", io_error().display());
        case Kind::DataCorruption:
            return fmt::format("Data corrupted: '{}'", data_corruption_payload().debug());
        case Kind::Poisoned:
            return "A thread holding the locked panicked and poisoned the lock";
        case Kind::FieldNotFound:
            return fmt::format("The field does not exist: '{}'", text());
        case Kind::InvalidArgument:
            return fmt::format("An invalid argument was passed: '{}'", text());
        case Kind::ErrorInThread:
            return fmt::format("An error occurred in a thread: '{}'", text());
        case Kind::IndexBuilderMissingArgument:
            return fmt::format(
                "Missing required index builder argument when open/create index: '{}'", text());
        case Kind::SchemaError:
            return fmt::format("Schema error: '{}'", text());
        case Kind::SystemError:
            return fmt::format("System error.'{}'", text());
        case Kind::IncompatibleIndex:
            // The incompatibility text is a whole message by itself, so it gets no prefix.
            return incompatibility().debug();
    }
    return {};
}

// Writes the kind name followed by the payload in parentheses, as in InvalidArgument("x"), or the
// bare name when there is no payload. Texts go through debug_str, which is what puts the quotes
// around them.
std::string QuarrixError::debug() const {
    const std::string_view name = kind_name();
    switch (kind_) {
        case Kind::OpenDirectoryError:
            return fmt::format("{}({})", name, open_directory_error().debug());
        case Kind::OpenReadError:
            return fmt::format("{}({})", name, open_read_error().debug());
        case Kind::OpenWriteError:
            return fmt::format("{}({})", name, open_write_error().debug());
        case Kind::IndexAlreadyExists:
        case Kind::Poisoned:
            return std::string(name);
        case Kind::LockFailure: {
            const LockFailure& f = lock_failure_payload();
            return fmt::format("{}({}, {})", name, f.error.debug(), debug_opt_str(f.explanation));
        }
        case Kind::IoError:
            return fmt::format("{}({})", name, io_error().debug());
        case Kind::DataCorruption:
            return fmt::format("{}({})", name, data_corruption_payload().debug());
        // These six kinds all hold a plain string, so the kind is the one thing that tells them
        // apart.
        case Kind::FieldNotFound:
        case Kind::InvalidArgument:
        case Kind::ErrorInThread:
        case Kind::IndexBuilderMissingArgument:
        case Kind::SchemaError:
        case Kind::SystemError:
            return fmt::format("{}({})", name, debug_str(text()));
        case Kind::IncompatibleIndex:
            return fmt::format("{}({})", name, incompatibility().debug());
    }
    return {};
}

std::optional<std::string> QuarrixError::cause() const {
    switch (kind_) {
        case Kind::OpenDirectoryError:
            return open_directory_error().display();
        case Kind::OpenReadError:
            return open_read_error().display();
        case Kind::OpenWriteError:
            return open_write_error().display();
        case Kind::IoError:
            return io_error().display();
        // The default also covers DataCorruption, whose details are already in display(). A new
        // kind that wraps an error would silently report no cause until it gets a case above.
        default:
            return std::nullopt;
    }
}

namespace {

// get_if yields null when the variant holds another type, and the check turns that into a stop
// that names the expected payload. The returned reference points into the error itself, so it must
// not outlive the error or an assignment to it.
template <class T, class V>
const T& payload_as(const V& payload, std::string_view what) {
    const T* value = std::get_if<T>(&payload);
    QX_CHECK(value != nullptr, fmt::format("QuarrixError holds no {}", what));
    return *value;
}

}  // namespace

const OpenDirectoryError& QuarrixError::open_directory_error() const {
    return payload_as<OpenDirectoryError>(payload_, "OpenDirectoryError");
}
const OpenReadError& QuarrixError::open_read_error() const {
    return payload_as<OpenReadError>(payload_, "OpenReadError");
}
const OpenWriteError& QuarrixError::open_write_error() const {
    return payload_as<OpenWriteError>(payload_, "OpenWriteError");
}
// The return type needs the class prefix because it stands before the class scope is entered;
// inside the body the plain name finds the nested struct.
const QuarrixError::LockFailure& QuarrixError::lock_failure_payload() const {
    return payload_as<LockFailure>(payload_, "LockFailure");
}
// Works for an error of kind IoError alone. An OpenReadError that wraps an I/O failure is stored
// as an OpenReadError and fails the check here.
const IoError& QuarrixError::io_error() const {
    return payload_as<IoError>(payload_, "IoError");
}
const DataCorruption& QuarrixError::data_corruption_payload() const {
    return payload_as<DataCorruption>(payload_, "DataCorruption");
}
const Incompatibility& QuarrixError::incompatibility() const {
    return payload_as<Incompatibility>(payload_, "Incompatibility");
}
const std::string& QuarrixError::text() const {
    return payload_as<std::string>(payload_, "text");
}

}  // namespace quarrix
