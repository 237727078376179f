/*
 * Checks that ManagedDirectory keeps .managed.json in step with the files written through it,
 * hides the footer it puts behind each body and, on garbage collection, deletes just the listed
 * files that are no longer living. The tests work on real files in a temporary folder: calls go
 * from ManagedDirectory to SpyDirectory, which counts or refuses some of them, and on to
 * MmapDirectory. The fixture holds the spy's state through a shared pointer, so a test can read
 * counts or switch on failures after the directory is wrapped. Disk content is also read and
 * written with plain streams, past these layers.
 */
#include "engine/directory/managed_directory.h"

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/common/binary_serializable.h"
#include "engine/common/log.h"
#include "engine/directory/forwarding_directory_testing.h"
#include "engine/directory/mmap_directory.h"
#include "engine/directory/test_temp_folder.h"

namespace quarrix {
namespace {

// What the spy saw and what it is told to break; shared by its copies.
struct SpyState {
    // Keyed by the path as the caller passed it, so writes of the list are found under the
    // relative name ".managed.json".
    std::map<std::filesystem::path, int> atomic_writes;
    // Counts calls of sync_directory on the spy alone. The folder sync that
    // MmapDirectory::atomic_write makes after its rename goes straight to posix_fs and does not
    // show up here.
    int folder_syncs = 0;
    // Names must be spelled as they reach delete_file, relative to the folder; an absolute path to
    // the same file would not match.
    std::set<std::filesystem::path> undeletable;
    bool lock_fails = false;
};

// Passes every operation to a memory-mapped directory, counting and breaking some.
class SpyDirectory final : public ForwardingDirectory {
  public:
    SpyDirectory(MmapDirectory inner, std::shared_ptr<SpyState> state)
        : ForwardingDirectory(std::move(inner)), state_(std::move(state)) {}

    // The copy holds the same state pointer, so calls through a clone are counted in the same
    // place and meet the same failures.
    std::unique_ptr<Directory> box_clone() const override {
        return std::make_unique<SpyDirectory>(*this);
    }
    std::string debug() const override { return "SpyDirectory"; }
    Result<void, DeleteError> delete_file(const std::filesystem::path& path) const override {
        if (state_->undeletable.contains(path)) {
            // Refused before forwarding, so the file stays on disk. The kind must differ from a
            // missing file, which garbage collection counts as deleted.
            return Err{DeleteError::io(IoError(IoErrorKind::PermissionDenied, "refused"), path)};
        }
        return ForwardingDirectory::delete_file(path);
    }
    Result<void, IoError> atomic_write(const std::filesystem::path& path,
                                       Bytes bytes) const override {
        // Counted before the write is tried, so a failed write counts too.
        ++state_->atomic_writes[path];
        return ForwardingDirectory::atomic_write(path, bytes);
    }
    Result<void, IoError> sync_directory() const override {
        ++state_->folder_syncs;
        return ForwardingDirectory::sync_directory();
    }
    Result<DirectoryLock, LockError> acquire_lock(const LockDescriptor& lock) const override {
        // Does not look at which lock is asked for, and fails with an I/O error rather than a busy
        // lock.
        if (state_->lock_fails) {
            return Err{LockError::io(IoError(IoErrorKind::PermissionDenied, "no locks here"))};
        }
        return ForwardingDirectory::acquire_lock(lock);
    }

  private:
    std::shared_ptr<SpyState> state_;
};

// A file that cannot be opened gives empty text, so a missing file shows up as a mismatch in the
// caller's comparison.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ManagedDirectoryTest : public testing::Test {
  protected:
    // Opens the folder anew at each call, with a map cache of its own but the same spy. A later
    // call has to learn the list from disk, which lets a test compare what is stored with what an
    // earlier instance holds; the counts run on across calls.
    Result<ManagedDirectory> wrap() {
        return ManagedDirectory::wrap(
            std::make_unique<SpyDirectory>(MmapDirectory::open(folder_.path()).value(), spy_));
    }
    // Opens, writes and terminates one file. The asserts need a function returning void, and a
    // failed one leaves only this helper: the calling test runs on.
    void write_file(const ManagedDirectory& directory,
                    const std::string& name,
                    std::string_view bytes) {
        WriteHandle handle = directory.open_write(name).value();
        ASSERT_TRUE(handle.write_all(as_bytes(bytes)).has_value());
        ASSERT_TRUE(handle.terminate_ref().has_value());
    }
    std::string managed_file() { return read_file(folder_.path() / ".managed.json"); }

    TestTempFolder folder_;
    std::shared_ptr<SpyState> spy_ = std::make_shared<SpyState>();
};

// Wrapping alone writes no list. Creating it for a.idx adds an entry to the folder, which takes
// one folder sync; b.idx replaces a list that exists, so the writes reach 2 while the syncs stay
// at 1.
TEST_F(ManagedDirectoryTest, FirstFileCreatesTheListAndSyncsTheFolder) {
    const ManagedDirectory directory = wrap().value();
    EXPECT_TRUE(directory.managed_paths().empty());
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / ".managed.json"));

    write_file(directory, "a.idx", "x");
    EXPECT_EQ(managed_file(), "[\"a.idx\"]\n");
    EXPECT_EQ(spy_->folder_syncs, 1);

    write_file(directory, "b.idx", "y");
    EXPECT_EQ(managed_file(), "[\"a.idx\",\"b.idx\"]\n");
    EXPECT_EQ(spy_->folder_syncs, 1);
    EXPECT_EQ(spy_->atomic_writes[".managed.json"], 2);
}

// Of the four names only the first seg.fast changes the list: the second is a duplicate and the
// two that begin with a dot are skipped, which leaves one write.
TEST_F(ManagedDirectoryTest, RegistrationWritesTheListOnlyForNewNames) {
    const ManagedDirectory directory = wrap().value();
    ASSERT_TRUE(directory.register_file_as_managed("seg.fast").has_value());
    ASSERT_TRUE(directory.register_file_as_managed("seg.fast").has_value());
    ASSERT_TRUE(directory.register_file_as_managed(".quarrix-writer.lock").has_value());
    write_file(directory, ".hidden", "dot files are never managed");

    EXPECT_EQ(spy_->atomic_writes[".managed.json"], 1);
    EXPECT_EQ(directory.managed_paths(), std::set<std::filesystem::path>{"seg.fast"});
}

TEST_F(ManagedDirectoryTest, GroupRegistrationWritesTheListOnceAndSyncsANewList) {
    const ManagedDirectory directory = wrap().value();
    // Four entries, two of which count: .lock is skipped for its dot and the second s.idx is a
    // duplicate. Registered one by one, the two would have cost two list writes.
    const std::vector<std::filesystem::path> group = {"s.idx", ".lock", "s.pos", "s.idx"};
    ASSERT_TRUE(directory.register_files_as_managed(group).has_value());
    EXPECT_EQ(spy_->atomic_writes[".managed.json"], 1);
    EXPECT_EQ(spy_->folder_syncs, 1);
    EXPECT_EQ(directory.managed_paths(), (std::set<std::filesystem::path>{"s.idx", "s.pos"}));

    // Files of the group opened afterwards are listed already: no more list writes.
    write_file(directory, "s.idx", "x");
    write_file(directory, "s.pos", "y");
    ASSERT_TRUE(directory.register_files_as_managed(group).has_value());
    EXPECT_EQ(spy_->atomic_writes[".managed.json"], 1);

    // A group that adds to an existing list rewrites it without another folder sync.
    const std::vector<std::filesystem::path> more = {"s.pos", "t.idx"};
    ASSERT_TRUE(directory.register_files_as_managed(more).has_value());
    EXPECT_EQ(spy_->atomic_writes[".managed.json"], 2);
    EXPECT_EQ(spy_->folder_syncs, 1);
    // A fresh instance reads the list from disk, so this proves that t.idx was stored and not just
    // kept in memory.
    EXPECT_EQ(ManagedDirectory::wrap(
                  std::make_unique<MmapDirectory>(MmapDirectory::open(folder_.path()).value()))
                  .value()
                  .managed_paths(),
              (std::set<std::filesystem::path>{"s.idx", "s.pos", "t.idx"}));
}

TEST_F(ManagedDirectoryTest, WrittenFilesReadBackWithoutTheirFooter) {
    const ManagedDirectory directory = wrap().value();
    for (const size_t len : {size_t{0}, size_t{1}, size_t{8192}, size_t{20000}}) {
        SCOPED_TRACE(len);
        const std::string name = std::to_string(len) + ".store";
        const std::string bytes(len, 'q');
        write_file(directory, name, bytes);

        const FileSlice body = directory.open_read(name).value();
        const OwnedBytes read = body.read_bytes().value();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data()), read.len()), bytes);
        // The handle has to report the body's length as well, or a caller slicing by it would run
        // into the footer.
        EXPECT_EQ(directory.get_file_handle(name).value()->len(), len);
        // 77 bytes of footer text for a CRC of one digit (the empty body), more otherwise.
        EXPECT_GE(std::filesystem::file_size(folder_.path() / name), len + 85);
    }
}

TEST_F(ManagedDirectoryTest, FooterProblemsFailOpenRead) {
    const ManagedDirectory directory = wrap().value();
    // Written past the managed layer: no footer, or one from another index format.
    std::ofstream(folder_.path() / "raw.idx") << "no footer here";
    VecWriter old_format;
    const std::string text =
        R"({"version":{"major":0,"minor":16,"patch":0,"index_format_version":3},"crc":0})";
    // The order is fixed: the text, its length, then the closing number, both as uint32_t. No body
    // comes first, so this file is nothing but a footer.
    ASSERT_TRUE(old_format.write_all(as_bytes(text)).has_value());
    ASSERT_TRUE(serialize(static_cast<uint32_t>(text.size()), old_format).has_value());
    ASSERT_TRUE(serialize(uint32_t{1337}, old_format).has_value());
    std::ofstream(folder_.path() / "old.idx", std::ios::binary)
        .write(reinterpret_cast<const char*>(old_format.bytes().data()),
               static_cast<std::streamsize>(old_format.bytes().size()));

    const auto raw = directory.open_read("raw.idx");
    ASSERT_FALSE(raw.has_value());
    EXPECT_EQ(raw.error().kind, OpenReadError::Kind::IoError);
    // The error names the file as the caller did, without the folder.
    EXPECT_EQ(raw.error().filepath, "raw.idx");

    const auto old = directory.open_read("old.idx");
    ASSERT_FALSE(old.has_value());
    // The advice is built from the footer's own text: its format 3 is set against the library's 4,
    // and major 0 with minor 16 becomes 0.16.x, the patch number being left open.
    EXPECT_EQ(QuarrixError(old.error()).display(),
              "Failed to open file for read: 'IncompatibleIndex(Library version: 4, index "
              "version: 3. Change quarrix to a version compatible with index format 3 (e.g. "
              "0.16.x) and rebuild your project.)'");
}

TEST_F(ManagedDirectoryTest, ListFileIsReadBackOrRefused) {
    struct Case {
        std::string content;
        bool opens;
    };
    // The refused contents include an object where an array is due, a number among the names and
    // an array that never closes. One bad entry refuses the whole list, valid names included.
    const Case cases[] = {
        {"[]\n", true},        {"[\"a.idx\",\"meta.json\"]\n", true},
        {"{}", false},         {"[\"a.idx\",7]", false},
        {"[\"a.idx\"", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::ofstream(folder_.path() / ".managed.json", std::ios::trunc) << c.content;
        const Result<ManagedDirectory> wrapped = wrap();
        ASSERT_EQ(wrapped.has_value(), c.opens);
        if (!c.opens) {
            // Damage must be an error and not count as an empty list: the next registration would
            // then overwrite the names, and their files would drop out of garbage collection.
            ASSERT_EQ(wrapped.error().kind(), QuarrixError::Kind::DataCorruption);
            const DataCorruption& corruption = wrapped.error().data_corruption_payload();
            EXPECT_EQ(corruption.filepath, std::filesystem::path(".managed.json"));
            EXPECT_TRUE(corruption.comment.starts_with("Managed file cannot be deserialized: "))
                << corruption.comment;
            EXPECT_TRUE(corruption.comment.ends_with(". ")) << corruption.comment;
        }
    }
    std::ofstream(folder_.path() / ".managed.json", std::ios::trunc) << "[\"a.idx\",\"b.idx\"]\n";
    EXPECT_EQ(wrap().value().managed_paths(), (std::set<std::filesystem::path>{"a.idx", "b.idx"}));
}

// Garbage collection deletes what the list names and no segment uses: a name that leaves the
// folder would have it delete a file of the user's.
TEST_F(ManagedDirectoryTest, NamesOutsideTheFolderAreRefusedOnReadingAndNeverDeleted) {
    // The index sits one level below the temporary folder, so ../x leads from it to a real file
    // whose content can be checked at the end.
    const std::filesystem::path index = folder_.path() / "idx";
    std::filesystem::create_directory(index);
    std::ofstream(folder_.path() / "x") << "the user's";
    const auto wrap_index = [&] {
        return ManagedDirectory::wrap(
            std::make_unique<SpyDirectory>(MmapDirectory::open(index).value(), spy_));
    };
    // An absolute name needs its own case: joined to a root with operator/, it replaces the root
    // altogether.
    const std::string outside = (folder_.path() / "x").string();
    // sub/a.idx stays inside the folder and is refused all the same, as it is not a plain file
    // name.
    for (const std::string& name : {std::string("../x"), outside, std::string("sub/a.idx"),
                                    std::string(".."), std::string("."), std::string("")}) {
        SCOPED_TRACE(name);
        // dump() quotes and escapes the name, so the list is valid JSON and the refusal is due to
        // the name itself.
        std::ofstream(index / ".managed.json", std::ios::trunc)
            << "[\"a.idx\"," << nlohmann::json(name).dump() << "]\n";
        const Result<ManagedDirectory> wrapped = wrap_index();
        ASSERT_FALSE(wrapped.has_value());
        ASSERT_EQ(wrapped.error().kind(), QuarrixError::Kind::DataCorruption);
        EXPECT_TRUE(wrapped.error().data_corruption_payload().comment.starts_with(
            "Managed file cannot be deserialized: "));
    }

    // The last refused list has to go, or wrapping would fail again.
    std::filesystem::remove(index / ".managed.json");
    const ManagedDirectory directory = wrap_index().value();
    const std::vector<std::filesystem::path> escaping = {"sub/../../x", outside};
    // Registration takes these names, so the check made on reading does not cover them and garbage
    // collection has to refuse them itself. By its text, sub/../../x comes down to ../x.
    ASSERT_TRUE(directory.register_files_as_managed(escaping).has_value());
    ScopedLogCapture logs;
    // With no living files, both registered names are up for deletion.
    const GarbageCollectionResult result =
        directory.garbage_collect([] { return std::set<std::filesystem::path>{}; }).value();
    EXPECT_EQ(result.deleted_paths, std::vector<std::filesystem::path>{});
    // Compared as sets, since the order of the failures is not part of the test.
    EXPECT_EQ(
        std::set<std::filesystem::path>(result.failed_paths.begin(), result.failed_paths.end()),
        std::set<std::filesystem::path>(escaping.begin(), escaping.end()));
    EXPECT_EQ(read_file(folder_.path() / "x"), "the user's");
    EXPECT_TRUE(logs.sink().contains(
        Level::Error, "Refused to delete \"sub/../../x\": not a file of the index folder"));
}

TEST_F(ManagedDirectoryTest, GarbageCollectionKeepsOnlyTheLivingFiles) {
    const ManagedDirectory directory = wrap().value();
    for (const char* name : {"live.idx", "dead.idx", "gone.idx", "stuck.idx"}) {
        write_file(directory, name, name);
    }
    ASSERT_TRUE(directory.atomic_write("meta.json", as_bytes("{}")).has_value());
    // Removes the file but leaves its name on the list, so garbage collection meets an entry
    // without a file.
    ASSERT_TRUE(directory.delete_file("gone.idx").has_value());
    spy_->undeletable.insert("stuck.idx");
    // Taken after the setup, because creating the list has already synced the folder.
    const int syncs_before = spy_->folder_syncs;
    ScopedLogCapture logs;

    const GarbageCollectionResult result =
        directory
            .garbage_collect([] {
                // meta.json is on the list since atomic_write registers it too, so it survives
                // only because the callback names it.
                return std::set<std::filesystem::path>{"live.idx", "meta.json"};
            })
            .value();

    // gone.idx counts as deleted though it was missing already; as a failure, it would stay on the
    // list for good.
    EXPECT_EQ(
        std::set<std::filesystem::path>(result.deleted_paths.begin(), result.deleted_paths.end()),
        (std::set<std::filesystem::path>{"dead.idx", "gone.idx"}));
    EXPECT_EQ(result.failed_paths, std::vector<std::filesystem::path>{"stuck.idx"});
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "live.idx"));
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "meta.json"));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "dead.idx"));
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / ".managed.json"));
    // stuck.idx keeps its entry so that a later collection can try it again, while dead.idx and
    // gone.idx leave the list.
    EXPECT_EQ(managed_file(), "[\"live.idx\",\"meta.json\",\"stuck.idx\"]\n");
    EXPECT_GT(spy_->folder_syncs, syncs_before);
    EXPECT_TRUE(logs.sink().contains(Level::Info, "Garbage collect"));
    EXPECT_TRUE(logs.sink().contains(Level::Info, "Deleted \"dead.idx\""));
    EXPECT_TRUE(logs.sink().contains(Level::Error, "Failed to delete \"stuck.idx\""));

    // Another handle on the folder sees the same list.
    EXPECT_EQ(wrap().value().managed_paths(), directory.managed_paths());
}

TEST_F(ManagedDirectoryTest, GarbageCollectionNeedsTheMetaLock) {
    const ManagedDirectory directory = wrap().value();
    write_file(directory, "dead.idx", "x");
    spy_->lock_fails = true;
    ScopedLogCapture logs;
    // Stays false if the callback is not run. The lock has to come first: a set of living files
    // taken without it could be out of date by the time files are deleted.
    bool asked = false;

    const auto result = directory.garbage_collect([&] {
        asked = true;
        return std::set<std::filesystem::path>{};
    });

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), QuarrixError::Kind::LockFailure);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "dead.idx"));
    EXPECT_TRUE(logs.sink().contains(Level::Error, "Failed to acquire lock for GC"));
}

TEST_F(ManagedDirectoryTest, CopiesShareTheListAndTheFolder) {
    const ManagedDirectory directory = wrap().value();
    const std::unique_ptr<Directory> copy = directory.box_clone();
    WriteHandle handle = copy->open_write("via-copy.term").value();
    ASSERT_TRUE(handle.write_all(as_bytes("abc")).has_value());
    ASSERT_TRUE(handle.terminate_ref().has_value());

    EXPECT_EQ(directory.managed_paths(), std::set<std::filesystem::path>{"via-copy.term"});
    // Written through the copy, read through the original: 3 is the length of "abc" with the
    // footer taken off.
    EXPECT_EQ(directory.open_read("via-copy.term").value().len(), 3u);
    EXPECT_EQ(directory.debug(),
              "ManagedDirectory { directory: SpyDirectory, meta_informations: MetaInformation { "
              "managed_paths: {\"via-copy.term\"} } }");
}

}  // namespace
}  // namespace quarrix
