/*
 * Puts a list of created files and a footer layer in front of an inner directory. A write first
 * registers its path, which rewrites the list file if the path is new, then creates the inner file
 * and wraps its writer in a FooterProxy; a read splits the footer off and checks its index format
 * before the body goes out. Collection picks its victims under the locks, deletes without them,
 * then shortens the list. Registering before creating means that a crash in between leaves a
 * listed name without a file, which a later collection simply drops.
 */
#include "engine/directory/managed_directory.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "engine/common/binary_serializable.h"
#include "engine/common/debug_fmt.h"
#include "engine/common/json.h"
#include "engine/common/log.h"
#include "engine/directory/footer.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::directory::managed_directory";

std::string debug_path(const std::filesystem::path& path) {
    return debug_str(path.string());
}

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string from_utf8_lossy(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size());
    const int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    // U8_NEXT moves i past at least one byte and gives a negative c for an invalid sequence, so
    // the loop ends on any input. The bytes 61 FF 62 become "a", U+FFFD and "b", five bytes in
    // all, so the text can outgrow the reserved size.
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes.data(), i, length, c);
        if (c < 0) {
            text += "\xEF\xBF\xBD";
        } else {
            text.append(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
        }
    }
    return text;
}

// One file right in the index folder. A list edited by hand to name "../x" or "/etc/x" would
// otherwise have garbage collection delete a file outside the folder.
bool is_plain_file_name(const std::filesystem::path& path) {
    const std::string& name = path.native();
    // The explicit length 3 keeps the NUL in the searched set; built from the literal alone, the
    // view would end before it. "a.idx" and ".managed.json" pass, while "a/b" and ".." do not.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// One bad entry rejects the whole list, so a caller never works with part of it. A name listed
// twice collapses into one entry of the set.
Result<std::set<std::filesystem::path>, JsonError> parse_managed_paths(std::string_view text) {
    const nlohmann::ordered_json value = QX_TRY(parse_json_unique_keys(text));
    if (!value.is_array()) {
        return Err{JsonError{
            fmt::format("invalid type: {}, expected a sequence", json_value_description(value))}};
    }
    std::set<std::filesystem::path> paths;
    for (const nlohmann::ordered_json& item : value) {
        if (!item.is_string()) {
            return Err{JsonError{
                fmt::format("invalid type: {}, expected a string", json_value_description(item))}};
        }
        std::string name = item.get<std::string>();
        if (!is_plain_file_name(name)) {
            return Err{JsonError{
                fmt::format("invalid value: {}, expected a file name inside the index folder",
                            debug_str(name))}};
        }
        paths.insert(std::move(name));
    }
    return paths;
}

// The footer and the body of a footered file; a missing or damaged footer is an I/O error
// with the path, one of another index format IncompatibleIndex.
Result<std::pair<Footer, FileSlice>, OpenReadError> open_footered(
    const Directory& directory, const std::filesystem::path& path) {
    // The directory must be the inner one, whose files still end in their footer. A
    // ManagedDirectory here would already have stripped it.
    const FileSlice file = QX_TRY(directory.open_read(path));
    Result<std::pair<Footer, FileSlice>, IoError> split = Footer::extract_footer(file);
    if (!split) {
        return Err{OpenReadError::io(std::move(split).error(), path)};
    }
    // Checked before the body is handed out, so that no caller parses data of another index
    // format.
    if (std::optional<Incompatibility> incompatibility = split->first.incompatibility()) {
        return Err{OpenReadError::incompatible_index(std::move(*incompatibility))};
    }
    return std::move(*split);
}

}  // namespace

std::string MetaInformation::debug() const {
    std::string paths;
    for (const std::filesystem::path& path : managed_paths) {
        paths += (paths.empty() ? "" : ", ") + debug_path(path);
    }
    // In the format string a doubled brace prints one brace, so an empty set gives
    // "MetaInformation { managed_paths: {} }".
    return fmt::format("MetaInformation {{ managed_paths: {{{}}} }}", paths);
}

Result<void, IoError> save_managed_paths(const Directory& directory, const MetaInformation& meta) {
    std::string text = "[";
    for (const std::filesystem::path& path : meta.managed_paths) {
        const std::string name = path.string();
        // Has to come before dump(), which throws on invalid UTF-8. The text is built completely
        // before the write, so a bad path leaves the list file untouched.
        if (!serializable_detail::is_valid_utf8(name)) {
            return Err{IoError(IoErrorKind::InvalidData, "path contains invalid UTF-8 characters")};
        }
        // The text starts as "[", so a size above 1 means that an entry is already there and a
        // comma is due.
        if (text.size() > 1) {
            text += ',';
        }
        text += nlohmann::json(name).dump();
    }
    text += "]\n";
    // The list only has to be durable by the time meta.json names a file it lists, and every
    // meta.json write syncs the folder first: the rename needs no folder sync of its own.
    return directory.atomic_write_before_folder_sync(MANAGED_FILEPATH, as_bytes(text));
}

Result<ManagedDirectory> ManagedDirectory::wrap(std::unique_ptr<Directory> directory) {
    MetaInformation meta;
    // A missing list file matches none of the failing branches below, so a new folder goes on with
    // an empty list. Other read errors are returned, because starting empty would forget the files
    // listed so far.
    Result<std::vector<uint8_t>, OpenReadError> bytes = directory->atomic_read(MANAGED_FILEPATH);
    if (bytes) {
        Result<std::set<std::filesystem::path>, JsonError> paths =
            parse_managed_paths(from_utf8_lossy(*bytes));
        if (!paths) {
            return Err{
                DataCorruption::in_file(std::string(MANAGED_FILEPATH),
                                        fmt::format("Managed file cannot be deserialized: {}. ",
                                                    debug_str(paths.error().message)))};
        }
        meta.managed_paths = std::move(*paths);
    } else if (bytes.error().kind == OpenReadError::Kind::IncompatibleIndex) {
        return Err{QuarrixError::incompatible_index(*bytes.error().incompatibility)};
    } else if (bytes.error().kind != OpenReadError::Kind::FileDoesNotExist) {
        return Err{std::move(bytes).error()};
    }
    // Each wrap creates its own list and lock. Two wraps of the same folder therefore do not see
    // each other's registrations; code that must share the list has to copy one ManagedDirectory.
    return ManagedDirectory(std::move(directory),
                            std::make_shared<RwLock<MetaInformation>>(std::move(meta)));
}

// The inner directory is uniquely owned and has to be cloned. The list pointer is shared, so a
// file registered through one copy is known to the others at once.
ManagedDirectory::ManagedDirectory(const ManagedDirectory& other)
    : Directory(other),
      directory_(other.directory_->box_clone()),
      meta_informations_(other.meta_informations_) {}

Result<void, IoError> ManagedDirectory::register_file_as_managed(
    const std::filesystem::path& path) const {
    // Looks at the start of the whole path. This keeps ".managed.json" itself out of the list.
    if (path.string().starts_with('.')) {
        return {};
    }
    return register_files_as_managed(std::span<const std::filesystem::path>(&path, 1));
}

Result<void, IoError> ManagedDirectory::register_files_as_managed(
    std::span<const std::filesystem::path> paths) const {
    {
        // Names listed already (meta.json at every commit after the first) need no write, and
        // must not wait behind another thread's list write, which holds the lock across a sync.
        auto meta = meta_informations_->read("Managed file lock poisoned");
        // Also true for an empty span, which then returns without taking the write side.
        if (std::all_of(paths.begin(), paths.end(), [&](const std::filesystem::path& path) {
                return path.string().starts_with('.') || meta->managed_paths.contains(path);
            })) {
            return {};
        }
    }
    // The read side was released at the end of the block above, since waiting for the write side
    // while holding it would block this thread on itself. Another thread may have added the same
    // names in between, so the insertions below decide afresh what is new.
    auto meta = meta_informations_->write("Managed file lock poisoned");
    // Has to be read before the insertions, which would make the list non-empty in any case.
    const bool list_existed = !meta->managed_paths.empty();
    bool added = false;
    for (const std::filesystem::path& path : paths) {
        if (!path.string().starts_with('.') && meta->managed_paths.insert(path).second) {
            added = true;
        }
    }
    if (!added) {
        return {};
    }
    // Written while the write side is still held, so that two threads cannot write their lists in
    // the wrong order and lose the newer names. A group of paths costs this one write.
    QX_TRY(save_managed_paths(*directory_, *meta));
    if (!list_existed) {
        // The list file was just created: its name must be durable too.
        QX_TRY(directory_->sync_directory());
    }
    return {};
}

Result<GarbageCollectionResult> ManagedDirectory::garbage_collect(
    const LivingFiles& get_living_files) const {
    QX_LOG(Level::Info, LOG_TARGET, "Garbage collect");
    // Copied out of the list so that the deletions can run after both locks are released.
    std::vector<std::filesystem::path> candidates;
    {
        auto meta =
            meta_informations_->read("Managed directory rlock poisoned in garbage collect.");
        // Held while the living set is computed and compared, so that a reader reload (which
        // takes the same lock) never sees its files vanish half way.
        Result<DirectoryLock, LockError> meta_lock = directory_->acquire_lock(*META_LOCK);
        // Nothing has been deleted or changed yet, so the caller can simply try again.
        if (!meta_lock) {
            QX_LOG(Level::Error, LOG_TARGET, "Failed to acquire lock for GC");
            return Err{QuarrixError::lock_failure(std::move(meta_lock).error(), std::nullopt)};
        }
        // Runs with the list's read side and the meta lock held, so the callback must not register
        // files or take the meta lock itself. Registrations wait meanwhile: a file registered
        // earlier must be named by the callback if it is to survive, and one registered later is
        // no candidate. With a, b and meta.json managed and b and meta.json living, the only
        // candidate is a.
        const std::set<std::filesystem::path> living = get_living_files();
        for (const std::filesystem::path& path : meta->managed_paths) {
            if (!living.contains(path)) {
                candidates.push_back(path);
            }
        }
    }
    GarbageCollectionResult result;
    for (const std::filesystem::path& path : candidates) {
        // Names can also enter the list through registration, which does not pass the check in
        // parse_managed_paths, so it is repeated right before the deletion.
        if (!is_plain_file_name(path)) {
            QX_LOG(Level::Error, LOG_TARGET, "Refused to delete {}: not a file of the index folder",
                   debug_path(path));
            result.failed_paths.push_back(path);
            continue;
        }
        Result<void, DeleteError> deleted = directory_->delete_file(path);
        if (deleted) {
            QX_LOG(Level::Info, LOG_TARGET, "Deleted {}", debug_path(path));
            result.deleted_paths.push_back(path);
        } else if (deleted.error().kind == DeleteError::Kind::FileDoesNotExist) {
            // This is where a file removed earlier through delete_file leaves the list. Were it
            // counted as failed, every later collection would try it again.
            result.deleted_paths.push_back(path);
        } else {
            QX_LOG(Level::Error, LOG_TARGET, "Failed to delete {}", debug_path(path));
            result.failed_paths.push_back(path);
        }
    }
    // Without a deletion the list is unchanged, and both the sync and the rewrite are saved.
    if (!result.deleted_paths.empty()) {
        auto meta = meta_informations_->write("Managed directory wlock poisoned (2).");
        // Erases just the deleted names from the current list, so files registered while the
        // deletions ran stay in it.
        for (const std::filesystem::path& path : result.deleted_paths) {
            meta->managed_paths.erase(path);
        }
        // The deletions must be durable before the list on disk stops naming the files. The other
        // way round, a crash could bring back a file that is no longer listed and that no
        // collection would find.
        QX_TRY(directory_->sync_directory());
        QX_TRY(save_managed_paths(*directory_, *meta));
    }
    return result;
}

std::set<std::filesystem::path> ManagedDirectory::managed_paths() const {
    // The set is copied while the lock is held, so the caller's copy does not follow later
    // changes.
    return meta_informations_->read("Managed file lock poisoned")->managed_paths;
}

std::unique_ptr<Directory> ManagedDirectory::box_clone() const {
    return std::make_unique<ManagedDirectory>(*this);
}

std::string ManagedDirectory::debug() const {
    return fmt::format("ManagedDirectory {{ directory: {}, meta_informations: {} }}",
                       directory_->debug(),
                       meta_informations_->read("Managed file lock poisoned")->debug());
}

Result<std::shared_ptr<const FileHandle>, OpenReadError> ManagedDirectory::get_file_handle(
    const std::filesystem::path& path) const {
    // Going through open_read makes the handle's length and offsets those of the body, without the
    // footer.
    FileSlice body = QX_TRY(open_read(path));
    return std::make_shared<const FileSlice>(std::move(body));
}

Result<FileSlice, OpenReadError> ManagedDirectory::open_read(
    const std::filesystem::path& path) const {
    // The CRC in the footer is dropped here without being compared; open_read_verified is the call
    // that compares it.
    return QX_TRY(open_footered(*directory_, path)).second;
}

Result<FileSlice> ManagedDirectory::open_read_verified(const std::filesystem::path& path) const {
    const auto [footer, body] = QX_TRY(open_footered(*directory_, path));
    Result<uint32_t, IoError> crc = body_crc(body);
    if (!crc) {
        return Err{OpenReadError::io(std::move(crc).error(), path)};
    }
    if (*crc != footer.crc) {
        return Err{DataCorruption::in_file(
            path, fmt::format("The body's CRC-32 is {}, its footer says {}", *crc, footer.crc))};
    }
    return body;
}

Result<void, DeleteError> ManagedDirectory::delete_file(const std::filesystem::path& path) const {
    return directory_->delete_file(path);
}

Result<bool, OpenReadError> ManagedDirectory::exists(const std::filesystem::path& path) const {
    // Asks the folder and not the list, so a path that is registered but not yet created does not
    // count as existing.
    return directory_->exists(path);
}

Result<WriteHandle, OpenWriteError> ManagedDirectory::open_write(
    const std::filesystem::path& path) const {
    return footed_file(path, &Directory::open_write);
}

Result<WriteHandle, OpenWriteError> ManagedDirectory::open_write_unsynced(
    const std::filesystem::path& path) const {
    return footed_file(path, &Directory::open_write_unsynced);
}

Result<void, IoError> ManagedDirectory::sync_files(
    std::span<const std::filesystem::path> paths) const {
    return directory_->sync_files(paths);
}

Result<WriteHandle, OpenWriteError> ManagedDirectory::footed_file(
    const std::filesystem::path& path,
    Result<WriteHandle, OpenWriteError> (Directory::*create)(const std::filesystem::path&)
        const) const {
    // A failure here returns before any file is created. If the creation below fails instead, the
    // name stays listed until a collection finds no such file.
    Result<void, IoError> registered = register_file_as_managed(path);
    if (!registered) {
        return Err{OpenWriteError::io(std::move(registered).error(), path)};
    }
    // The pointer names a virtual method of Directory, so the call still reaches the inner
    // directory's own override.
    WriteHandle handle = QX_TRY(((*directory_).*create)(path));
    // Nothing was written yet, so taking the file's writer out cannot fail on its buffer.
    Result<std::unique_ptr<TerminatingWrite>, IoError> file = std::move(handle).into_inner();
    if (!file) {
        return Err{OpenWriteError::io(std::move(file).error(), path)};
    }
    // The new handle sits on top of the proxy: bytes pass from the handle through the proxy, which
    // counts them into the CRC, to the file.
    return WriteHandle(std::make_unique<FooterProxy>(std::move(*file)));
}

Result<std::vector<uint8_t>, OpenReadError> ManagedDirectory::atomic_read(
    const std::filesystem::path& path) const {
    // Nothing is stripped, matching atomic_write, which adds no footer. A file made with
    // open_write would come back with its footer still attached.
    return directory_->atomic_read(path);
}

Result<void, IoError> ManagedDirectory::atomic_write(const std::filesystem::path& path,
                                                     Bytes bytes) const {
    QX_TRY(register_file_as_managed(path));
    return directory_->atomic_write(path, bytes);
}

Result<void, IoError> ManagedDirectory::atomic_write_after_folder_sync(
    const std::filesystem::path& path, Bytes bytes) const {
    // Registration comes first here too, so the list is written before the file can appear under
    // its name.
    QX_TRY(register_file_as_managed(path));
    return directory_->atomic_write_after_folder_sync(path, bytes);
}

Result<void, IoError> ManagedDirectory::sync_directory() const {
    return directory_->sync_directory();
}

Result<size_t, IoError> ManagedDirectory::remove_abandoned_temporaries() const {
    // The guard needs a name to live until the return; an unnamed one would release the lock at
    // the end of its own statement.
    const auto held = meta_informations_->write("Managed file lock poisoned");
    return directory_->remove_abandoned_temporaries();
}

Result<DirectoryLock, LockError> ManagedDirectory::acquire_lock(const LockDescriptor& lock) const {
    // Goes straight to the inner directory, so taking a lock adds nothing to the managed list.
    return directory_->acquire_lock(lock);
}

Result<WatchSubscription, QuarrixError> ManagedDirectory::watch(WatchCallback callback) const {
    return directory_->watch(std::move(callback));
}

}  // namespace quarrix
