/*
 * Tests MmapDirectory against real files, with a fresh folder and an open directory for each test.
 * Files are made through the directory where its own writing or map cache is under test, and with
 * plain streams where the folder must hold something the directory did not write. Several tests
 * hold a view across a replacement or a delete, because the cache keeps maps weakly and a stale
 * map can be handed out only while a view keeps it alive.
 */
#include "engine/directory/mmap_directory.h"

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/directory/test_temp_folder.h"

namespace quarrix {
namespace {

std::string text_of(const OwnedBytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.len());
}

// Reads with a plain stream, past the directory and its map cache, so it shows what is really on
// disk.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An ASSERT failure returns from this helper only; the calling test is marked failed but goes on.
void write_through(const Directory& directory, const std::string& name, std::string_view bytes) {
    WriteHandle handle = directory.open_write(name).value();
    ASSERT_TRUE(handle.write_all(as_bytes(bytes)).has_value());
    ASSERT_TRUE(handle.terminate_ref().has_value());
}

class MmapDirectoryTest : public testing::Test {
  protected:
    MmapDirectoryTest() : directory_(MmapDirectory::open(folder_.path()).value()) {}

    // The handle is a temporary that ends with this statement, so the returned bytes alone keep
    // the map alive. The tests on shared maps and old views rely on that.
    OwnedBytes read(const std::string& name) {
        return directory_.get_file_handle(name).value()->read_bytes(0, file_len(name)).value();
    }
    uint64_t file_len(const std::string& name) {
        return directory_.get_file_handle(name).value()->len();
    }

    // Must stay declared before directory_, whose initializer opens this path; in reverse order,
    // the directory is destroyed before the folder is removed.
    TestTempFolder folder_;
    MmapDirectory directory_;
};

TEST_F(MmapDirectoryTest, OpenNeedsAnExistingFolder) {
    std::ofstream(folder_.path() / "plain") << "x";
    const std::filesystem::path missing = folder_.path() / "missing";

    const auto not_a_folder = MmapDirectory::open(folder_.path() / "plain");
    ASSERT_FALSE(not_a_folder.has_value());
    EXPECT_EQ(not_a_folder.error().kind, OpenDirectoryError::Kind::NotADirectory);

    const auto absent = MmapDirectory::open(missing);
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error().display(), "Directory does not exist: '" + missing.string() + "'.");
    // The failed open must not have created the folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(MmapDirectoryTest, WrittenBytesReadBackAcrossTheBufferBoundary) {
    // The lengths sit below, at and beyond one buffer. For 3 * BUFFER_CAPACITY + 5 the first half
    // alone is larger than the buffer; for 1 the half is 0, so the first write is empty and the
    // loop writes the only byte.
    for (const size_t len : {size_t{1}, WriteHandle::BUFFER_CAPACITY - 1,
                             WriteHandle::BUFFER_CAPACITY, 3 * WriteHandle::BUFFER_CAPACITY + 5}) {
        SCOPED_TRACE(len);
        std::string bytes(len, '\0');
        for (size_t i = 0; i < len; ++i) {
            // Keeps the low byte of i * 7. As 7 is odd, all 256 values occur before the pattern
            // repeats, so a lost or doubled byte shows up as a shift.
            bytes[i] = static_cast<char>(i * 7);
        }
        const std::string name = "file" + std::to_string(len);
        // Many small writes and one large one must give the same file.
        WriteHandle handle = directory_.open_write(name).value();
        ASSERT_TRUE(handle.write_all(as_bytes(bytes).first(len / 2)).has_value());
        for (size_t i = len / 2; i < len; ++i) {
            ASSERT_TRUE(handle.write_all(as_bytes(bytes).subspan(i, 1)).has_value());
        }
        ASSERT_TRUE(handle.terminate_ref().has_value());
        EXPECT_EQ(text_of(read(name)), bytes);
    }
}

TEST_F(MmapDirectoryTest, EmptyFileIsNeverMapped) {
    write_through(directory_, "empty", "");
    // The handle stays alive through the check below; with a weak cache, an empty list after its
    // end would prove nothing.
    const std::shared_ptr<const FileHandle> handle = directory_.get_file_handle("empty").value();
    EXPECT_EQ(handle->len(), 0u);
    EXPECT_TRUE(directory_.mapped_files().empty());
}

TEST_F(MmapDirectoryTest, OneMapServesEveryOpenWhileAViewIsAlive) {
    write_through(directory_, "a.idx", "abcdef");
    {
        const OwnedBytes first = read("a.idx");
        const OwnedBytes second = read("a.idx");
        // Two separate maps alive at once would have different addresses, so equal pointers mean
        // one shared map.
        EXPECT_EQ(first.data(), second.data());
        EXPECT_EQ(directory_.mapped_files(),
                  std::vector<std::filesystem::path>{directory_.root_path() / "a.idx"});
    }
    // Both views ended with the block, so the weak cache entry no longer counts; the read below
    // has to map the file again.
    EXPECT_TRUE(directory_.mapped_files().empty());
    EXPECT_EQ(text_of(read("a.idx")), "abcdef");
}

TEST_F(MmapDirectoryTest, AtomicWriteReplacesWhileOldViewsKeepOldBytes) {
    ASSERT_TRUE(directory_.atomic_write("meta.json", as_bytes("old content")).has_value());
    // Held over the second write, so the old map is still alive when the name is opened again and
    // must not be served for the new file.
    const OwnedBytes old_view = read("meta.json");

    ASSERT_TRUE(directory_.atomic_write("meta.json", as_bytes("new")).has_value());

    EXPECT_EQ(text_of(old_view), "old content");
    EXPECT_EQ(text_of(read("meta.json")), "new");
    const std::vector<uint8_t> whole = directory_.atomic_read("meta.json").value();
    EXPECT_EQ(std::string(whole.begin(), whole.end()), "new");
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"meta.json"});
}

// What a writer killed between creating its temporary file and the rename leaves behind.
TEST_F(MmapDirectoryTest, AbandonedTemporariesAreRemovedAndNothingElse) {
    const std::vector<std::string> abandoned = {".tmpAb12Cd", ".tmp000000"};
    // Near misses of ".tmp" plus six letters or digits: ".tmpAb12C" has five, ".tmpAb12Cde" seven,
    // ".tmpAb-2Cd" a hyphen, and "x.tmpAb12Cd" and "a.tmp123456" do not begin with ".tmp".
    const std::vector<std::string> kept = {".tmpAb12C",   ".tmpAb12Cde", ".tmpAb-2Cd",
                                           "x.tmpAb12Cd", "meta.json",   ".managed.json",
                                           "a.tmp123456"};
    for (const std::string& name : abandoned) {
        std::ofstream(folder_.path() / name) << "half a meta.json";
    }
    for (const std::string& name : kept) {
        std::ofstream(folder_.path() / name) << "kept";
    }
    // "Folder" is six letters, so this name does fit the pattern; it must survive because it is a
    // folder, not a file.
    std::filesystem::create_directory(folder_.path() / ".tmpFolder");

    const auto removed = directory_.remove_abandoned_temporaries();
    ASSERT_TRUE(removed.has_value()) << removed.error().display();
    EXPECT_EQ(*removed, abandoned.size());
    // A set, because directory_iterator gives entries in no specified order.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        names.insert(entry.path().filename());
    }
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert(".tmpFolder");
    EXPECT_EQ(names, expected);
}

TEST_F(MmapDirectoryTest, OpenWriteNeverTouchesAnExistingFile) {
    write_through(directory_, "seg.store", "first");

    const auto again = directory_.open_write("seg.store");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, OpenWriteError::Kind::FileAlreadyExists);
    // The message carries the name as the caller gave it, not the full path.
    EXPECT_EQ(again.error().display(), "File already exists: 'seg.store'");
    EXPECT_EQ(read_file(folder_.path() / "seg.store"), "first");
}

TEST_F(MmapDirectoryTest, MissingFilesAreReportedByKind) {
    // A missing file is a plain false here, while the calls below report it as an error.
    EXPECT_FALSE(directory_.exists("nothing").value());

    const auto deleted = directory_.delete_file("nothing");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error().kind, DeleteError::Kind::FileDoesNotExist);

    const auto mapped = directory_.get_file_handle("nothing");
    ASSERT_FALSE(mapped.has_value());
    EXPECT_EQ(mapped.error().kind, OpenReadError::Kind::FileDoesNotExist);
    // This error holds the full path under the root, unlike the atomic_read message below, which
    // shows the name as passed in.
    EXPECT_EQ(mapped.error().filepath, directory_.root_path() / "nothing");

    const auto read_whole = directory_.atomic_read("nothing");
    ASSERT_FALSE(read_whole.has_value());
    EXPECT_EQ(read_whole.error().display(), "Files does not exists: \"nothing\"");
}

TEST_F(MmapDirectoryTest, DeletedFileKeepsItsViewsButNotItsName) {
    write_through(directory_, "gone.pos", "still readable");
    // Still in use when the name is created again, so the old map's cache entry cannot have
    // expired by itself.
    const OwnedBytes view = read("gone.pos");
    ASSERT_TRUE(directory_.delete_file("gone.pos").has_value());
    EXPECT_FALSE(directory_.exists("gone.pos").value());
    EXPECT_EQ(text_of(view), "still readable");

    // A new file under the old name is read, not the old map that is still alive.
    write_through(directory_, "gone.pos", "new one");
    EXPECT_EQ(text_of(read("gone.pos")), "new one");
}

TEST_F(MmapDirectoryTest, WriterLockIsBusyUntilReleased) {
    const std::filesystem::path lock_file = folder_.path() / ".quarrix-writer.lock";
    {
        const auto held = directory_.acquire_lock(*INDEX_WRITER_LOCK);
        ASSERT_TRUE(held.has_value());
        // A second acquisition in the same process, even through another handle.
        const MmapDirectory other = MmapDirectory::open(folder_.path()).value();
        // flock belongs to the open file description, so a second open of the lock file conflicts
        // even within one process.
        const auto busy = other.acquire_lock(*INDEX_WRITER_LOCK);
        ASSERT_FALSE(busy.has_value());
        EXPECT_EQ(busy.error().debug(), "LockBusy");
        EXPECT_TRUE(std::filesystem::exists(lock_file));
    }
    EXPECT_TRUE(directory_.acquire_lock(*INDEX_WRITER_LOCK).has_value());
    // Releasing gives up the lock but leaves the lock file in place.
    EXPECT_TRUE(std::filesystem::exists(lock_file));
}

TEST_F(MmapDirectoryTest, DebugTextNamesTheRoot) {
    EXPECT_EQ(directory_.debug(), "MmapDirectory(\"" + directory_.root_path().string() + "\")");
    // The temporary path may run through a symbolic link, so the root is compared with the
    // canonical form.
    EXPECT_EQ(directory_.root_path(), std::filesystem::canonical(folder_.path()));
}

}  // namespace
}  // namespace quarrix
