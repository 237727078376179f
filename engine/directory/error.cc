/*
 * Builds the directory layer's error values and turns them into text. A static factory picks the
 * kind and fills the payload that kind needs, leaving the other optionals empty; display() and
 * debug() then switch on the kind and dereference that payload without testing it. An error put
 * together by hand must therefore keep kind and payload in step, or the dereference is undefined
 * behaviour. display() gives a sentence, while debug() gives the kind's name, with its payload
 * where there is one.
 */
#include "engine/directory/error.h"

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"

namespace quarrix {

namespace {

// Puts the path in double quotes through debug_str(), so /data/idx becomes "/data/idx"; the texts
// that use path.string() show the bare characters.
std::string debug_path(const std::filesystem::path& path) {
    return debug_str(path.string());
}

}  // namespace

// The advice names the index's format and release, since the library is what has to change. With
// library format 7 and an index of format 6 written by 0.21, the text is "Library version: 7,
// index version: 6. Change quarrix to a version compatible with index format 6 (e.g. 0.21.x) and
// rebuild your project."
std::string Incompatibility::debug() const {
    if (const auto* v = std::get_if<VersionMismatch>(&repr_)) {
        return fmt::format(
            "Library version: {}, index version: {}. Change quarrix to a version compatible "
            "with index format {} (e.g. {}.{}.x) and rebuild your project.",
            v->library_version.index_format_version, v->index_version.index_format_version,
            v->index_version.index_format_version, v->index_version.major,
            v->index_version.minor);
    }
    // The variant has two alternatives, so a failed get_if above leaves this one. A third
    // alternative would need its own branch before this line, because std::get throws
    // std::bad_variant_access on a mismatch.
    const auto& c = std::get<CompressionFormatMismatch>(repr_);
    return fmt::format(
        "Library was compiled with {} compression, index was compressed with {}. Change the "
        "feature flag to {} and rebuild the library",
        debug_str(c.library_compression_format), debug_str(c.index_compression_format),
        debug_str(c.index_compression_format));
}

// The braces fill the aggregate in declaration order (kind, directory_path, io_error), so
// reordering the struct's fields means changing the factories too.
OpenDirectoryError OpenDirectoryError::does_not_exist(std::filesystem::path path) {
    return {Kind::DoesNotExist, std::move(path), std::nullopt};
}
OpenDirectoryError OpenDirectoryError::not_a_directory(std::filesystem::path path) {
    return {Kind::NotADirectory, std::move(path), std::nullopt};
}
// The path stays empty because both texts for this kind read only io_error.
OpenDirectoryError OpenDirectoryError::failed_to_create_temp_dir(IoError error) {
    return {Kind::FailedToCreateTempDir, {}, std::move(error)};
}
OpenDirectoryError OpenDirectoryError::io(IoError error, std::filesystem::path path) {
    return {Kind::IoError, std::move(path), std::move(error)};
}

std::string OpenDirectoryError::display() const {
    switch (kind) {
        case Kind::DoesNotExist:
            return fmt::format("Directory does not exist: '{}'.", directory_path.string());
        case Kind::NotADirectory:
            return fmt::format("Path exists but is not a directory: '{}'.",
                               directory_path.string());
        case Kind::FailedToCreateTempDir:
            return fmt::format("Failed to create a temporary directory: '{}'.",
                               io_error->display());
        case Kind::IoError:
            // The path gets two pairs of quotes here, the format's single ones around
            // debug_path()'s double ones: /data/idx ends the text as '"/data/idx"'.
            return fmt::format("IoError '{}' while create directory in: '{}'.", io_error->debug(),
                               debug_path(directory_path));
    }
    // Reached only when kind matches no case. A new kind that is not added to the switch would end
    // up here and give an empty text.
    return {};
}

std::string OpenDirectoryError::debug() const {
    switch (kind) {
        case Kind::DoesNotExist:
            return fmt::format("DoesNotExist({})", debug_path(directory_path));
        case Kind::NotADirectory:
            return fmt::format("NotADirectory({})", debug_path(directory_path));
        case Kind::FailedToCreateTempDir:
            return fmt::format("FailedToCreateTempDir({})", io_error->debug());
        case Kind::IoError:
            // Doubled braces are fmt's escape for literal ones, so the text reads IoError {
            // io_error: ..., directory_path: ... }.
            return fmt::format("IoError {{ io_error: {}, directory_path: {} }}", io_error->debug(),
                               debug_path(directory_path));
    }
    return {};
}

OpenReadError OpenReadError::file_does_not_exist(std::filesystem::path path) {
    return {Kind::FileDoesNotExist, std::move(path), std::nullopt, std::nullopt};
}
OpenReadError OpenReadError::io(IoError error, std::filesystem::path path) {
    return {Kind::IoError, std::move(path), std::move(error), std::nullopt};
}
// Carries no path, so a caller that wants to name the file has to add it; the texts for this kind
// come from the incompatibility alone.
OpenReadError OpenReadError::incompatible_index(Incompatibility incompatibility) {
    return {Kind::IncompatibleIndex, {}, std::nullopt, std::move(incompatibility)};
}

std::string OpenReadError::display() const {
    switch (kind) {
        case Kind::FileDoesNotExist:
            return fmt::format("Files does not exists: {}", debug_path(filepath));
        case Kind::IoError:
            return fmt::format(
                "IoError: '{}' happened while opening the following file for Read: {}.",
                io_error->debug(), filepath.string());
        case Kind::IncompatibleIndex:
            // Incompatibility has no display(), so its debug() sentences, advice included, serve
            // for both texts of this kind.
            return fmt::format("Index version unsupported: {}", incompatibility->debug());
    }
    return {};
}

std::string OpenReadError::debug() const {
    switch (kind) {
        case Kind::FileDoesNotExist:
            return fmt::format("FileDoesNotExist({})", debug_path(filepath));
        case Kind::IoError:
            return fmt::format("IoError {{ io_error: {}, filepath: {} }}", io_error->debug(),
                               debug_path(filepath));
        case Kind::IncompatibleIndex:
            return fmt::format("IncompatibleIndex({})", incompatibility->debug());
    }
    return {};
}

OpenWriteError OpenWriteError::file_already_exists(std::filesystem::path path) {
    return {Kind::FileAlreadyExists, std::move(path), std::nullopt};
}
OpenWriteError OpenWriteError::io(IoError error, std::filesystem::path path) {
    return {Kind::IoError, std::move(path), std::move(error)};
}

std::string OpenWriteError::display() const {
    switch (kind) {
        case Kind::FileAlreadyExists:
            return fmt::format("File already exists: '{}'", filepath.string());
        case Kind::IoError:
            return fmt::format("IoError '{}' while opening file for write: '{}'.",
                               io_error->debug(), filepath.string());
    }
    return {};
}

std::string OpenWriteError::debug() const {
    switch (kind) {
        case Kind::FileAlreadyExists:
            return fmt::format("FileAlreadyExists({})", debug_path(filepath));
        case Kind::IoError:
            return fmt::format("IoError {{ io_error: {}, filepath: {} }}", io_error->debug(),
                               debug_path(filepath));
    }
    return {};
}

DeleteError DeleteError::file_does_not_exist(std::filesystem::path path) {
    return {Kind::FileDoesNotExist, std::move(path), std::nullopt};
}
DeleteError DeleteError::io(IoError error, std::filesystem::path path) {
    return {Kind::IoError, std::move(path), std::move(error)};
}

std::string DeleteError::debug() const {
    switch (kind) {
        case Kind::FileDoesNotExist:
            return fmt::format("FileDoesNotExist({})", debug_path(filepath));
        case Kind::IoError:
            return fmt::format("IoError {{ io_error: {}, filepath: {} }}", io_error->debug(),
                               debug_path(filepath));
    }
    return {};
}

std::string LockError::debug() const {
    if (kind == Kind::LockBusy) {
        return "LockBusy";
    }
    // Any kind other than LockBusy lands here and needs io_error set; a new kind without that
    // payload must be handled before this line.
    return fmt::format("IoError({})", io_error->debug());
}

}  // namespace quarrix
