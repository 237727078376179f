/*
 * Turns FST errors into text and unwraps the package-level error. The raw error builds its message
 * from its kind and the fields that go with that kind; keys in messages pass through format_bytes.
 * The outer error holds either a raw error or an I/O error and hands display and debug on to
 * whichever it holds.
 */
#include "engine/fst/error.h"

#include <fmt/format.h>

#include "engine/common/binary_serializable.h"
#include "engine/common/debug_fmt.h"
#include "engine/common/panic.h"

namespace quarrix::fst {

// The view only borrows the key for the check; the result is a copy. An empty key shows as
// nothing, as in "out-of-order key: .".
std::string format_bytes(Bytes key) {
    const std::string_view text(reinterpret_cast<const char*>(key.data()), key.size());
    if (serializable_detail::is_valid_utf8(text)) {
        return std::string(text);
    }
    return debug_bytes(key);
}

namespace raw {

std::string Error::display() const {
    switch (kind_) {
        case Kind::VersionMismatch:
            return fmt::format(
                "Error opening FST: expected API version {}, got API version {}.\n"
                "The data is either not an FST at all, or it was written by a different\n"
                "version of the FST library that this reader cannot decode. Regenerate the\n"
                "FST with the current version.",
                expected_, got_);
        case Kind::NotAnFst:
            return "Error opening FST: An unknown error occurred. This usually means you're "
                   "trying\nto read data that isn't actually an encoded FST.";
        case Kind::RepeatedKey:
            return fmt::format("Error inserting duplicate key: {}.", format_bytes(got_key_));
        case Kind::KeyOutOfOrder:
            return fmt::format(
                "Error inserting out-of-order key: {}. (Previous key was {}.) Keys must be\n"
                "inserted in lexicographic order.",
                format_bytes(got_key_), format_bytes(previous_key_));
        case Kind::TypeMismatch:
            return fmt::format("Error opening FST: expected type {}, got type {}.", expected_,
                               got_);
        case Kind::InvalidUtf8Key:
            return utf8_error_;
    }
    // Reached only if kind_ holds none of the listed values. Without a default label, compilers
    // can warn when a new kind has no case.
    return "Unknown FST error";
}

std::optional<std::string> Error::cause() const {
    if (kind_ == Kind::InvalidUtf8Key) {
        return utf8_error_;
    }
    return std::nullopt;
}

}  // namespace raw

const raw::Error& Error::fst() const {
    const raw::Error* error = std::get_if<raw::Error>(&payload_);
    // get_if yields null for the other alternative, so the check has to come before the
    // dereference.
    QX_CHECK(error != nullptr, "fst::Error is not an FST error");
    return *error;
}

const IoError& Error::io() const {
    const IoError* error = std::get_if<IoError>(&payload_);
    QX_CHECK(error != nullptr, "fst::Error is not an I/O error");
    return *error;
}

std::string Error::display() const {
    if (is_fst()) {
        return fst().display();
    }
    return io().display();
}

std::string Error::debug() const {
    if (is_fst()) {
        return "Fst(" + fst().debug() + ")";
    }
    return "Io(" + io().debug() + ")";
}

IoError Error::into_io_error() const {
    // The kind of a wrapped I/O error is not carried over; only its text survives.
    return IoError(IoErrorKind::Other, display());
}

}  // namespace quarrix::fst
