/*
 * Runs an IdxStore on a real index folder under a temporary home. A typical test prepares files or
 * a damaged folder, calls open(), queues adds, updates or deletes, commits, and reads the result
 * back with num_docs(), records_of() or is_dir_records(). Tests of first use and of lasting
 * creation errors go through IDX_STORE.get() instead. Captured log lines show which recovery
 * branch ran when the resulting index alone cannot. Commit intervals, the content switch and the
 * full-indexing flag live outside the store, so the tests that need the intervals set them before
 * open().
 */
#include "src/idx_store/idx_store.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/collector/top_score_collector.h"
#include "engine/common/log.h"
#include "engine/core/index.h"
#include "engine/query/term_query.h"

#include "src/test_home.h"
#include "src/user_setting.h"

namespace vorlix::idx_store {
namespace {

namespace fs = std::filesystem;
using quarrix::Level;
using ::testing::HasSubstr;

// The stream is a temporary, so it is flushed and closed when the statement ends and the bytes are
// on disk before the caller's next step.
void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The level must match exactly but the text only in part, which suits messages that end in a
// system or engine error.
bool logged_containing(const quarrix::ScopedLogCapture& log, Level level, std::string_view part) {
    for (const auto& line : log.sink().lines()) {
        if (line.level == level && line.message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The stored records of one path after a commit: (is_dir, ext, raw_content) of each.
struct Stored {
    // Both strings stay empty when the document has no value for the field, so a missing value and
    // a stored empty one look alike.
    std::string ext;
    std::string raw_content;
};

// Looks the path up as one exact term, so a longer or shorter path never matches. Call it after a
// commit; duplicates come back as separate entries, which lets tests count them.
std::vector<Stored> records_of(IdxStore& store, const std::string& path) {
    // What safe_reader_lock() returns is a temporary and ends with this statement; only the
    // searcher is held during the search.
    auto searcher = store.safe_reader_lock()->searcher();
    quarrix::TermQuery query(
        quarrix::Term::from_field_bytes(
            store.path_field,
            quarrix::Bytes(reinterpret_cast<const uint8_t*>(path.data()), path.size())),
        quarrix::IndexRecordOption::Basic);
    // The limit caps the answer at 100 records; the tests expect one or two.
    auto hits = searcher->search(query, quarrix::TopDocs::with_limit(100));
    EXPECT_TRUE(hits.has_value());
    std::vector<Stored> out;
    for (const auto& [score, address] : *hits) {
        auto doc = searcher->doc(address);
        EXPECT_TRUE(doc.has_value());
        Stored stored;
        if (const auto* ext = doc->get_first(store.ext_field)) {
            stored.ext = *ext->as_str();
        }
        if (const auto* raw = doc->get_first(store.raw_content_field)) {
            stored.raw_content = *raw->as_str();
        }
        out.push_back(stored);
    }
    return out;
}

// The flag is the character '0' or '1', indexed as a single byte: '1' is looked up as 0x31, not as
// the number 1.
size_t is_dir_records(IdxStore& store, char flag) {
    auto searcher = store.safe_reader_lock()->searcher();
    const uint8_t byte = static_cast<uint8_t>(flag);
    quarrix::TermQuery query(
        quarrix::Term::from_field_bytes(store.is_dir_field, quarrix::Bytes(&byte, 1)),
        quarrix::IndexRecordOption::Basic);
    return searcher->search(query, quarrix::TopDocs::with_limit(100))->size();
}

// Each test gets a fresh fixture. Members are destroyed in reverse order, so store_, declared
// last, is let go before home_.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The flag is global and AddReplacesTheRecordEvenDuringAFullWalk leaves it set to true, so
        // each test starts by clearing it.
        indexing::IS_FULL_INDEXING.store(false);
        // Only the name is set here. The index folder is not created, so a test can choose what
        // the store finds there.
        path_ = home_.data_dir() + "/vorlixcachedata/idx";
        files_ = fs::path(home_.home()) / "files";
        fs::create_directories(files_);
    }

    // Builds a store of the fixture's own, apart from IDX_STORE. Anything creation should find,
    // such as a broken meta.json, has to be in place before this call.
    IdxStore& open() {
        auto store = IdxStore::create(path_);
        EXPECT_TRUE(store.has_value()) << store.error().text;
        store_ = std::move(*store);
        return *store_;
    }

    testing::TempHome home_;
    std::string path_;
    fs::path files_;
    // Its commit loop keeps the writer alive after it.
    std::unique_ptr<IdxStore> store_;
};

TEST_F(StoreTest, FirstUseWithoutDataFolderCreatesEmptyIndex) {
    // With the data folder itself gone, creation has to make every level down to path_.
    fs::remove_all(home_.data_dir());
    ::testing::internal::CaptureStdout();
    auto& store = IDX_STORE.get();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(store.has_value()) << store.error();
    // The whole captured output is compared, so one more printed line would fail the test.
    EXPECT_EQ(out, "正在初始化搜索索引，路径: " + path_ + "\n");
    EXPECT_TRUE(fs::exists(path_ + "/meta.json"));
    EXPECT_EQ((*store)->num_docs(), 0u);
    EXPECT_EQ((*store)->index_path(), path_);
}

TEST_F(StoreTest, FailedCreationIsReportedToEveryLaterUse) {
    // A file where the cache folder belongs: the index folder cannot be made.
    write_file(home_.data_dir() + "/vorlixcachedata", "x");
    // Capture starts before the first get(), because the error is logged during that call.
    quarrix::ScopedLogCapture log;
    ::testing::internal::CaptureStdout();
    auto& first = IDX_STORE.get();
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(first.has_value());
    EXPECT_THAT(first.error(), HasSubstr("创建索引失败: 创建索引目录失败: " + path_ + " -> "));
    EXPECT_TRUE(logged_containing(log, Level::Error, "创建索引失败: 创建索引目录失败"));
    // The count is taken after the first failure. If the second get() tried again it would log
    // again and the count would grow.
    const size_t lines = log.sink().lines().size();
    auto& again = IDX_STORE.get();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), first.error());
    EXPECT_EQ(log.sink().lines().size(), lines) << "no second attempt";
}

// The file exists but cannot be parsed, so opening fails, the failure is logged and an empty index
// takes its place.
TEST_F(StoreTest, GarbageMetaJsonIsRebuilt) {
    fs::create_directories(path_);
    write_file(path_ + "/meta.json", "{not json");
    quarrix::ScopedLogCapture log;
    IdxStore& store = open();
    EXPECT_TRUE(logged_containing(log, Level::Error, "打开现有索引失败: " + path_ + " -> "));
    EXPECT_EQ(store.num_docs(), 0u);
    // Opening the folder with the engine directly shows that the meta.json on disk was replaced,
    // not just worked around in memory.
    EXPECT_TRUE(quarrix::Index::open_in_dir(path_).has_value());
}

TEST_F(StoreTest, MetaNamingMissingSegmentFilesIsRebuilt) {
    {
        // The inner scope ends the writer and the index before open(); a writer still alive would
        // hold the lock the store needs.
        fs::create_directories(path_);
        auto index = quarrix::Index::create_in_dir(path_, build_schema());
        ASSERT_TRUE(index.has_value());
        auto writer = quarrix::writer_with_num_threads(*index, 1, 16'000'000);
        ASSERT_TRUE(writer.has_value());
        quarrix::Document doc;
        doc.add_field_value(quarrix::Field(0), quarrix::Value::str("a"));
        ASSERT_TRUE(writer->add_document(std::move(doc)).has_value());
        ASSERT_TRUE(writer->commit().has_value());
    }
    for (const auto& entry : fs::directory_iterator(path_)) {
        const std::string name = entry.path().filename().string();
        // Keeps meta.json and the dot files. What remains is a readable meta.json naming a segment
        // whose files are gone, which is caught by validation rather than by parsing.
        if (name != "meta.json" && name[0] != '.') {
            fs::remove(entry.path());
        }
    }
    quarrix::ScopedLogCapture log;
    IdxStore& store = open();
    EXPECT_TRUE(logged_containing(log, Level::Error, "索引验证失败"));
    EXPECT_EQ(store.num_docs(), 0u);
}

// Without meta.json there is no index to open or rebuild, so a new one is created in place and the
// folder is not emptied first.
TEST_F(StoreTest, FilesBesideMissingMetaJsonStay) {
    fs::create_directories(path_);
    write_file(path_ + "/keep.txt", "mine");
    IdxStore& store = open();
    EXPECT_EQ(store.num_docs(), 0u);
    EXPECT_TRUE(fs::exists(path_ + "/keep.txt"));
    EXPECT_TRUE(fs::exists(path_ + "/meta.json"));
}

// A child process holds the engine's lock file while the parent tries to create the store. Two
// pipes order the steps: the child reports that it has the lock, then keeps it until the parent
// lets go.
TEST_F(StoreTest, WriterHeldByAnotherProcessFailsAfterOneRetryAndKeepsItsLock) {
    fs::create_directories(path_);
    const std::string lock_path = path_ + "/.quarrix-writer.lock";
    // ready carries one byte from child to parent; release carries nothing and signals by being
    // closed.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The fork comes before this test opens a store, since a child gets only the calling thread
    // and could inherit locks held by others.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's own copies of the ends it does not use would keep its read from ever
        // seeing the parent close the release pipe.
        ::close(ready[0]);
        ::close(release[1]);
        // The index does not exist yet, so the child creates the lock file. It never closes fd,
        // which keeps the lock until the process exits.
        const int fd = ::open(lock_path.c_str(), O_CREAT | O_RDWR, 0666);
        // _exit skips exit handlers and buffered output inherited from the parent, so the child
        // cannot run or print anything of the test program's.
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            ::_exit(1);
        }
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    // If the child fails before writing, its exit closes the last write end and read returns 0, so
    // the test stops here instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    quarrix::ScopedLogCapture log;
    ::testing::internal::CaptureStdout();
    auto& first = IDX_STORE.get();
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(first.has_value());
    EXPECT_THAT(first.error(), HasSubstr("创建索引失败（重试后仍失败）: "));
    EXPECT_THAT(first.error(), HasSubstr("LockBusy"));
    EXPECT_TRUE(log.sink().contains(Level::Error, "检测到索引锁冲突，尝试清理旧锁文件后重试..."));
    // Deleting a file whose lock is held would not free the lock. A second writer could then lock
    // a new file at the same path, and both would write to one index.
    EXPECT_FALSE(logged_containing(log, Level::Error, "已删除锁文件"));
    EXPECT_TRUE(fs::exists(lock_path));
    auto& again = IDX_STORE.get();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), first.error());

    ::close(release[1]);
    // The wait must follow the close of release[1]: the child leaves its read only at end of file,
    // so the other order would block forever.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Polls with a bound: the commit loop's pass is what is waited for.
bool wait_for_docs(IdxStore& store, uint64_t expected) {
    // A steady clock keeps the ten-second bound independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The count must match exactly, so a pass that has committed one of two adds does not end
        // the wait.
        if (store.num_docs() == expected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(StoreTest, CommitLoopMakesAddsDurable) {
    // No test code commits here. The short intervals let the loop do it well within the bound of
    // wait_for_docs().
    set_commit_intervals({std::chrono::milliseconds(20), std::chrono::milliseconds(20)});
    IdxStore& store = open();
    store.add_batch_fast({{"a.txt", "/x/a.txt", false, "txt"}});
    EXPECT_TRUE(wait_for_docs(store, 1));
}

TEST_F(StoreTest, ReloadIndexAfterFolderDeletionStartsEmptyAndLoopCommitsIt) {
    set_commit_intervals({std::chrono::milliseconds(20), std::chrono::milliseconds(20)});
    IdxStore& store = open();
    store.add_batch_fast({{"a.txt", "/x/a.txt", false, "txt"}});
    // Committed by hand, so the count of 1 below does not depend on the loop's timing.
    store.commit();
    ASSERT_EQ(store.num_docs(), 1u);

    // Moved away in one step: the commit loop may be writing into it right now.
    fs::rename(path_, path_ + ".old");
    quarrix::ScopedLogCapture log;
    store.reload_index();
    EXPECT_TRUE(log.sink().contains(Level::Info, "索引目录不存在，创建新的空索引"));
    EXPECT_TRUE(log.sink().contains(Level::Info, "IndexWriter 已更新为新的空索引"));
    EXPECT_TRUE(log.sink().contains(Level::Info, "IndexReader 已更新为新的空索引"));
    EXPECT_EQ(store.num_docs(), 0u);

    // These go to the new writer. Reaching exactly 2 shows both that the loop commits the
    // replacement index and that a.txt did not come back, which would make 3.
    store.add_batch_fast(
        {{"b.txt", "/x/b.txt", false, "txt"}, {"c.txt", "/x/c.txt", false, "txt"}});
    EXPECT_TRUE(wait_for_docs(store, 2));
}

TEST_F(StoreTest, ReloadIndexCanRebuildAFolderAClearingCouldNotDelete) {
    // Hour-long intervals leave the commits to the test itself.
    set_commit_intervals({std::chrono::hours(1), std::chrono::hours(1)});
    IdxStore& store = open();
    store.add_batch_fast({{"a.txt", "/x/a.txt", false, "txt"}});
    store.commit();
    quarrix::ScopedLogCapture log;
    // The folder is still there with one committed record. Passing true asks for an empty index
    // anyway; without it the existing index is kept, as the next test shows.
    store.reload_index(true);
    EXPECT_TRUE(log.sink().contains(Level::Info, "IndexWriter 已更新为新的空索引"));
    EXPECT_TRUE(log.sink().contains(Level::Info, "IndexReader 已更新为新的空索引"));
    EXPECT_EQ(store.num_docs(), 0u);
    store.add_batch_fast({{"b.txt", "/x/b.txt", false, "txt"}});
    store.commit();
    // One record, not two: b.txt is in the new index and a.txt is gone.
    EXPECT_EQ(store.num_docs(), 1u);
}

TEST_F(StoreTest, ReloadIndexThatCannotTakeTheWriterSaysSo) {
    IdxStore& store = open();
    // Left uncommitted on purpose, to see whether reload_index() loses pending adds.
    store.add_batch_fast({{"a.txt", "/x/a.txt", false, "txt"}});
    quarrix::ScopedLogCapture log;
    // The folder is still there and the old writer holds its lock.
    store.reload_index();
    // Writer and reader are replaced separately: failing to get the new writer does not stop the
    // reader from being refreshed.
    EXPECT_TRUE(logged_containing(log, Level::Error, "创建 IndexWriter 失败"));
    EXPECT_TRUE(log.sink().contains(Level::Info, "IndexReader 已更新为现有索引"));
    EXPECT_EQ(store.num_docs(), 1u) << "the old writer was committed first";
}

TEST_F(StoreTest, AddOfAFolderStoresNoExtensionOrContent) {
    IdxStore& store = open();
    const fs::path folder = files_ / "notes.txt";
    fs::create_directories(folder);
    // The folder's name and the ext argument both suggest a text file; the is_dir argument has to
    // win over them.
    store.add("notes.txt", folder.string(), true, "txt");
    store.commit();
    const auto records = records_of(store, folder.string());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ext, "");
    EXPECT_EQ(records[0].raw_content, "");
    EXPECT_EQ(is_dir_records(store, '1'), 1u);
    // Asking for both flags proves the record is marked as a folder and not also as a file.
    EXPECT_EQ(is_dir_records(store, '0'), 0u);
}

TEST_F(StoreTest, AddReplacesTheRecordEvenDuringAFullWalk) {
    IdxStore& store = open();
    const std::string file = (files_ / "a.txt").string();
    write_file(file, "first");
    // The second round meets the record committed by the first as well as its own duplicate. Four
    // adds in total still leave one record.
    for (bool walking : {false, true}) {
        SCOPED_TRACE(walking);
        indexing::IS_FULL_INDEXING.store(walking);
        store.add("a.txt", file, false, "txt");
        store.add("a.txt", file, false, "txt");
        store.commit();
        const auto records = records_of(store, file);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].raw_content, "first");
    }
}

TEST_F(StoreTest, AddWithContentSwitchOffReadsNothing) {
    IdxStore& store = open();
    const std::string file = (files_ / "a.txt").string();
    write_file(file, "secret");
    // What write() returns is a temporary that ends with this statement, before add() runs.
    user_setting::USER_SETTING->write("test")->index_file_content = false;
    store.add("a.txt", file, false, "txt");
    store.commit();
    const auto records = records_of(store, file);
    // The switch withholds the content only; the file itself is still indexed.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].raw_content, "");
}

// Unlike add(), the batch path does not replace an earlier record of the same path. A caller that
// needs one record per path must not batch a path twice.
TEST_F(StoreTest, BatchAddOfTheSameEntryTwiceGivesTwoRecords) {
    IdxStore& store = open();
    const FileEntry entry{"a.txt", "/x/a.txt", false, "txt"};
    store.add_batch_fast({entry});
    store.add_batch_fast({entry});
    store.commit();
    EXPECT_EQ(records_of(store, "/x/a.txt").size(), 2u);
}

TEST_F(StoreTest, UpdateContentKeepsRecordsWithoutReadableContent) {
    IdxStore& store = open();
    const fs::path big = files_ / "big.txt";
    // 307200 bytes of plain letters, so nothing but the size can keep this content out.
    write_file(big, std::string(300 * 1024, 'a'));
    const fs::path binary = files_ / "tool.bin";
    // The bytes are readable text, so only the extension can rule the file out.
    write_file(binary, "bytes");
    const fs::path invalid = files_ / "bad.txt";
    // The bytes 0xff and 0xfe never occur in valid UTF-8, although the extension is a text one.
    write_file(invalid, "\xff\xfe");
    // Never written, so the update meets a path that does not exist.
    const fs::path gone = files_ / "gone.txt";
    struct Case {
        fs::path path;
        std::string ext;
    };
    const std::vector<Case> cases = {
        {big, "txt"}, {binary, "bin"}, {invalid, "txt"}, {gone, "txt"}};
    for (const auto& c : cases) {
        store.add_batch_fast({{c.path.filename().string(), c.path.string(), false, c.ext}});
    }
    store.commit();
    std::vector<QueuedFile> items;
    for (const auto& c : cases) {
        // The order is path, extension, name, while FileEntry takes name, path, folder flag,
        // extension. All three are strings, so a swap would still compile.
        items.push_back({c.path.string(), c.ext, c.path.filename().string()});
    }
    store.update_content_batch(items);
    store.commit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto records = records_of(store, c.path.string());
        // One record means the update neither dropped the file nor added a second entry beside the
        // old one.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].raw_content, "");
        EXPECT_EQ(records[0].ext, c.ext);
    }
}

TEST_F(StoreTest, UpdateContentReplacesOrCreatesTheRecord) {
    IdxStore& store = open();
    const fs::path known = files_ / "known.md";
    write_file(known, "hello");
    const fs::path unknown = files_ / "unknown.md";
    write_file(unknown, "world");
    store.add_batch_fast({{"known.md", known.string(), false, "md"}});
    store.commit();
    // One path already has a record and the other has none; after the update each must have
    // exactly one.
    store.update_content_batch(
        {{known.string(), "md", "known.md"}, {unknown.string(), "md", "unknown.md"}});
    store.commit();
    for (const auto& [path, text] : {std::pair{known, "hello"}, std::pair{unknown, "world"}}) {
        SCOPED_TRACE(path.string());
        const auto records = records_of(store, path.string());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].raw_content, text);
    }
    // The record created by the update carries the file flag too, giving 2 in total.
    EXPECT_EQ(is_dir_records(store, '0'), 2u);
}

TEST_F(StoreTest, UpdateContentHonoursTheContentSwitch) {
    IdxStore& store = open();
    const fs::path file = files_ / "a.md";
    write_file(file, "private");
    store.add_batch_fast({{"a.md", file.string(), false, "md"}});
    // Switched off between the add and the update. The file is otherwise like the .md files of the
    // previous test, whose content is stored, so only the switch can keep it out.
    user_setting::USER_SETTING->write("test")->index_file_content = false;
    store.update_content_batch({{file.string(), "md", "a.md"}});
    store.commit();
    const auto records = records_of(store, file.string());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].raw_content, "");
}

TEST_F(StoreTest, DeleteOfAnUnindexedPathChangesNothing) {
    IdxStore& store = open();
    store.add_batch_fast({{"a.txt", "/x/a.txt", false, "txt"}});
    store._del("/x/b.txt");
    // A leading part of the indexed path: deletion must match the whole path, not a prefix.
    store._del("/x/a");
    store.commit();
    EXPECT_EQ(store.num_docs(), 1u);
    store._del("/x/a.txt");
    store.commit();
    EXPECT_EQ(store.num_docs(), 0u);
}

TEST_F(StoreTest, CommitIntoADeletedFolderRollsBack) {
    set_commit_intervals({std::chrono::hours(1), std::chrono::hours(1)});
    IdxStore& store = open();
    store.add_batch_fast({{"a.txt", "/x/a.txt", false, "txt"}});
    store.commit();
    // Moved away first: the commit loop may be writing into the folder while it is emptied.
    fs::rename(path_, path_ + ".gone");
    fs::remove_all(path_ + ".gone");
    // This pending add gives the next commit something to write into the folder that is gone.
    store.add_batch_fast({{"b.txt", "/x/b.txt", false, "txt"}});
    quarrix::ScopedLogCapture log;
    store.commit();
    EXPECT_TRUE(logged_containing(log, Level::Error, "索引提交失败: "));
    EXPECT_TRUE(log.sink().contains(Level::Warn, "检测到索引文件缺失，尝试回滚操作..."));
    // Whether the engine can roll back inside a deleted folder is its own; either outcome is
    // logged.
    EXPECT_TRUE(log.sink().contains(Level::Info, "已回滚未提交的索引更改") ||
                logged_containing(log, Level::Error, "回滚失败: "));
}

TEST_F(StoreTest, ParseFileViewsKeepsExistingFilesOnceAndDropsMissingOnes) {
    set_commit_intervals({std::chrono::hours(1), std::chrono::hours(1)});
    IdxStore& store = open();
    EXPECT_TRUE(store.parse_file_views({}).empty());

    const fs::path a = files_ / "a.txt";
    write_file(a, "aaa");
    // On Linux a backslash is an ordinary character in a name, so this is one file in files_ and
    // not a file in a folder x.
    const fs::path slashed = files_ / "x\\y.txt";  // a name holding a backslash
    write_file(slashed, "b");
    const fs::path folder = files_ / "dir";
    fs::create_directories(folder);
    const fs::path link = files_ / "to_dir";
    fs::create_directory_symlink(folder, link);
    const fs::path dangling = files_ / "dangling";
    // The link itself exists but its target does not, so following it fails and it counts as
    // missing.
    fs::create_symlink(files_ / "nowhere", dangling);
    const fs::path removed = files_ / "removed.txt";

    // Only the two missing paths get records, so any drop in num_docs() comes from
    // parse_file_views() deleting them.
    for (const auto& p : {dangling, removed}) {
        store.add_batch_fast({{p.filename().string(), p.string(), false, ""}});
    }
    store.commit();
    ASSERT_EQ(store.num_docs(), 2u);

    // The same path as a, written with backslashes. Both spellings come out as one path, so the
    // second gives no row.
    std::string a_backslashed = a.string();
    std::replace(a_backslashed.begin(), a_backslashed.end(), '/', '\\');
    const auto rows = store.parse_file_views({a.string(), a_backslashed, slashed.string(),
                                              link.string(), dangling.string(), removed.string()});
    // Six inputs give three rows in input order: a.txt, x\y.txt and to_dir. The respelled copy of
    // a.txt is merged, and the two missing paths are dropped.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].abs_path, a.string());
    EXPECT_EQ(rows[0].name, "a.txt");
    EXPECT_EQ(rows[0].size, 3u);
    EXPECT_FALSE(rows[0].is_dir);
    // The row shows the path with forward slashes though the name on disk holds a backslash, and
    // the name is what follows the last slash.
    EXPECT_EQ(rows[1].abs_path, (files_ / "x/y.txt").string());
    EXPECT_EQ(rows[1].name, "y.txt");
    EXPECT_TRUE(rows[2].is_dir);
    EXPECT_EQ(rows[2].name, "to_dir");
    struct stat target {};
    // stat on the folder gives the size the row must carry if the link was followed; the link's
    // own size would be the length of its target path.
    ASSERT_EQ(::stat(folder.c_str(), &target), 0);
    EXPECT_EQ(rows[2].size, static_cast<uint64_t>(target.st_size)) << "the target's metadata";
    EXPECT_EQ(store.num_docs(), 2u) << "deletions wait for the commit";
    store.commit();
    EXPECT_EQ(store.num_docs(), 0u);
}

}  // namespace
}  // namespace vorlix::idx_store
