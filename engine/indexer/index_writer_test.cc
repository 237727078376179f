#include "engine/indexer/index_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/common/thread.h"
#include "engine/directory/forwarding_directory_testing.h"
#include "engine/directory/mmap_directory.h"
#include "engine/directory/test_temp_folder.h"

namespace quarrix {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view LOCK_EXPLANATION =
    "Failed to acquire index lock. If you are using a regular directory, this means there is "
    "already an `IndexWriter` working on this `Directory`, in this process or in a different "
    "process.";
constexpr uint64_t FAILING_DOC = 666;
constexpr uint64_t PANICKING_DOC = 667;
constexpr size_t BUDGET = 64'000'000;

Schema id_schema() {
    SchemaBuilder builder;
    builder.add_field(
        FieldEntry("id", FieldType::u64(NumericOptions{true, false, std::nullopt, true})));
    return std::move(builder).build();
}

Document doc_with_id(uint64_t id) {
    Document doc;
    doc.add_field_value(Field(0), Value::u64(id));
    return doc;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Forwards to a folder and notes the thread that replaces meta.json; can be told to fail
// those writes.
class WatchedDirectory final : public ForwardingDirectory {
  public:
    struct Shared {
        std::mutex mutex;
        std::set<std::string> meta_writer_threads;
        bool fail_meta_writes = false;
        // Creating a file whose name ends so fails as on a full disk.
        std::string fail_creating_suffix;
    };

    WatchedDirectory(MmapDirectory inner, std::shared_ptr<Shared> shared)
        : ForwardingDirectory(std::move(inner)), shared_(std::move(shared)) {}

    std::unique_ptr<Directory> box_clone() const override {
        return std::make_unique<WatchedDirectory>(*this);
    }
    std::string debug() const override { return "WatchedDirectory"; }
    Result<void, IoError> atomic_write(const std::filesystem::path& path,
                                       Bytes bytes) const override {
        if (path == "meta.json") {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->meta_writer_threads.insert(current_thread_name());
            if (shared_->fail_meta_writes) {
                return Err{IoError(IoErrorKind::PermissionDenied, "meta.json is read-only")};
            }
        }
        return ForwardingDirectory::atomic_write(path, bytes);
    }
    Result<WriteHandle, OpenWriteError> open_write(
        const std::filesystem::path& path) const override {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            if (!shared_->fail_creating_suffix.empty() &&
                path.native().ends_with(shared_->fail_creating_suffix)) {
                return Err{OpenWriteError::io(
                    IoError(IoErrorKind::Other, "No space left on device"), path)};
            }
        }
        return ForwardingDirectory::open_write(path);
    }

  private:
    std::shared_ptr<Shared> shared_;
};

// Stands in for the segment writer: a round takes `docs_per_segment` documents (or all until
// the channel ends), records a segment of that size without files, and hands it over. A
// document with id FAILING_DOC fails the round, PANICKING_DOC stops the thread.
struct RoundProbe {
    std::mutex mutex;
    std::condition_variable changed;
    size_t docs_per_segment = 0;
    // Rounds wait until this many distinct threads have started one.
    size_t rendezvous = 0;
    std::set<std::string> thread_names;
    std::vector<Opstamp> indexed;

    IndexingRound round() {
        return [this](size_t, Segment segment, AddBatchIterator& batches,
                      const SegmentUpdater& updater, DeleteCursor cursor) -> Result<void> {
            {
                std::unique_lock<std::mutex> lock(mutex);
                thread_names.insert(current_thread_name());
                changed.notify_all();
                QX_CHECK(
                    changed.wait_for(lock, 10s, [&] { return thread_names.size() >= rendezvous; }),
                    "the workers never met");
            }
            std::vector<Opstamp> stamps;
            while (std::optional<AddBatch> batch = batches.next()) {
                for (const AddOperation& op : *batch) {
                    const uint64_t id = op.document.get_first(Field(0))->as_u64().value();
                    if (id == FAILING_DOC) {
                        return Err{QuarrixError(IoError(IoErrorKind::Other, "disk gone"))};
                    }
                    QX_CHECK(id != PANICKING_DOC, "worker stopped");
                    stamps.push_back(op.opstamp);
                }
                if (docs_per_segment != 0 && stamps.size() >= docs_per_segment) {
                    break;
                }
            }
            if (!updater.is_alive()) {
                return {};
            }
            const SegmentMeta meta =
                segment.meta().with_max_doc(static_cast<uint32_t>(stamps.size()));
            QX_TRY(updater.schedule_add_segment(SegmentEntry(meta, std::nullopt, cursor)).wait());
            std::lock_guard<std::mutex> lock(mutex);
            indexed.insert(indexed.end(), stamps.begin(), stamps.end());
            return {};
        };
    }

    std::vector<Opstamp> indexed_stamps() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Opstamp> sorted = indexed;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

// Waits, within a bound, for a killed writer to refuse adds.
void expect_refused_soon(IndexWriter& w) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    Result<Opstamp> added = w.add_document(doc_with_id(1));
    while (added.has_value() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        added = w.add_document(doc_with_id(1));
    }
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().kind(), QuarrixError::Kind::ErrorInThread);
    EXPECT_EQ(added.error().text(), "An index writer was killed.");
}

class IndexWriterTest : public ::testing::Test {
  protected:
    IndexWriterTest() : index_(Index::create_in_dir(folder_.path(), id_schema()).value()) {}

    // Reopens the index over a folder whose meta.json writes are watched.
    std::shared_ptr<WatchedDirectory::Shared> watch_meta_writes() {
        auto shared = std::make_shared<WatchedDirectory::Shared>();
        auto directory =
            ManagedDirectory::wrap(std::make_unique<WatchedDirectory>(
                                       MmapDirectory::open(folder_.path()).value(), shared))
                .value();
        const SegmentMetaRegistry registry;
        const IndexMeta meta = load_metas(directory, registry).value();
        index_.emplace(Index::open_from_metas(std::move(directory), meta, registry));
        return shared;
    }

    Result<IndexWriter> writer(size_t threads, size_t heap) {
        return writer_with_num_threads(*index_, threads, heap, probe_.round());
    }
    IndexWriter writer(size_t threads = 1) { return writer(threads, threads * BUDGET).value(); }

    std::vector<uint32_t> committed_sizes() const {
        std::vector<uint32_t> sizes;
        const std::vector<SegmentMeta> metas = index_->searchable_segment_metas().value();
        for (const SegmentMeta& meta : metas) {
            sizes.push_back(meta.max_doc());
        }
        return sizes;
    }
    uint32_t committed_total() const {
        uint32_t total = 0;
        for (const uint32_t size : committed_sizes()) {
            total += size;
        }
        return total;
    }
    // After the last commit: `count` documents committed, each indexed once.
    void expect_committed_once(uint32_t count) {
        EXPECT_EQ(committed_total(), count);
        const std::vector<Opstamp> stamps = probe_.indexed_stamps();
        EXPECT_EQ(std::set<Opstamp>(stamps.begin(), stamps.end()).size(), count);
    }
    std::string meta_json() const { return read_text(folder_.path() / "meta.json"); }
    uint64_t committed_docs() const {
        uint64_t docs = 0;
        const std::vector<SegmentMeta> metas = index_->searchable_segment_metas().value();
        for (const SegmentMeta& meta : metas) {
            docs += meta.num_docs();
        }
        return docs;
    }
    // Files in the folder that neither meta.json's segments nor the index itself name: what a
    // user would have to delete by hand.
    std::set<std::string> unlisted_files() const {
        std::set<std::string> listed = {"meta.json"};
        const std::vector<SegmentMeta> metas = index_->searchable_segment_metas().value();
        for (const SegmentMeta& meta : metas) {
            const std::set<std::string> files = meta.list_files();
            listed.insert(files.begin(), files.end());
        }
        std::set<std::string> unlisted;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with('.') && !listed.contains(name)) {
                unlisted.insert(name);
            }
        }
        return unlisted;
    }
    void expect_commit_keeps(IndexWriter& w, uint64_t docs) {
        const Result<Opstamp> commit = w.commit();
        ASSERT_TRUE(commit.has_value()) << commit.error().display();
        EXPECT_EQ(committed_docs(), docs);
        EXPECT_EQ(unlisted_files(), std::set<std::string>{});
    }
    // A writer that builds real segments, whose files merges and deletes read.
    IndexWriter real_writer() { return writer_with_num_threads(*index_, 1, BUDGET).value(); }
    void commit_ids(IndexWriter& w, std::initializer_list<uint64_t> ids) {
        for (const uint64_t id : ids) {
            ASSERT_TRUE(w.add_document(doc_with_id(id)).has_value());
        }
        ASSERT_TRUE(w.commit().has_value());
    }
    void check_killed_by(uint64_t bad_doc, QuarrixError::Kind kind, std::string_view text);

    TestTempFolder folder_;
    std::optional<Index> index_;
    RoundProbe probe_;
};

// The stamps of adds, commits and the updater's merge considerations share one counter.
TEST_F(IndexWriterTest, StampsFollowOneCounterAcrossCommitsAndReopening) {
    {
        IndexWriter w = writer();
        EXPECT_EQ(w.add_document(doc_with_id(1)).value(), 0u);
        // The worker's segment reaches the updater (stamp 1) before the commit takes its own.
        EXPECT_EQ(w.commit().value(), 2u);
        EXPECT_EQ(w.add_document(doc_with_id(2)).value(), 4u);
    }
    {
        IndexWriter w = writer();
        EXPECT_EQ(w.committed_opstamp(), 2u);
        EXPECT_EQ(w.add_document(doc_with_id(3)).value(), 2u);
    }
    {
        // A commit with nothing new reuses the last stamp; its merge consideration takes one.
        IndexWriter w = writer();
        EXPECT_EQ(w.commit().value(), 2u);
        EXPECT_EQ(w.commit().value(), 4u);
    }
    EXPECT_EQ(committed_sizes(), std::vector<uint32_t>{1});
}

TEST_F(IndexWriterTest, ThreadsAreNamedAndWorkerNumbersGrowAcrossCommits) {
    probe_.docs_per_segment = 1;
    probe_.rendezvous = 4;
    const auto shared = watch_meta_writes();

    IndexWriter w = writer(4, 256'000'000).value();
    EXPECT_EQ(w.memory_budget_per_thread(), 64'000'000u);
    for (uint64_t id = 0; id < 4; ++id) {
        ASSERT_TRUE(w.add_document(doc_with_id(id)).has_value());
    }
    ASSERT_TRUE(w.commit().has_value());
    EXPECT_EQ(probe_.thread_names,
              (std::set<std::string>{"thrd-quarrix-index0", "thrd-quarrix-index1",
                                     "thrd-quarrix-index2", "thrd-quarrix-index3"}));
    EXPECT_EQ(shared->meta_writer_threads, std::set<std::string>{"segment_updater0"});

    {
        std::lock_guard<std::mutex> lock(probe_.mutex);
        probe_.thread_names.clear();
    }
    for (uint64_t id = 0; id < 4; ++id) {
        ASSERT_TRUE(w.add_document(doc_with_id(id)).has_value());
    }
    ASSERT_TRUE(w.commit().has_value());
    EXPECT_EQ(probe_.thread_names,
              (std::set<std::string>{"thrd-quarrix-index4", "thrd-quarrix-index5",
                                     "thrd-quarrix-index6", "thrd-quarrix-index7"}));
    EXPECT_EQ(committed_sizes(), std::vector<uint32_t>(8, 1));
}

TEST_F(IndexWriterTest, MergeThreadsRunBesideTheUpdater) {
    IndexWriter w = writer();
    const std::set<std::string> expected = {"merge_thread0\n", "merge_thread1\n", "merge_thread2\n",
                                            "merge_thread3\n"};
    // Each pool thread names itself once it runs.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::set<std::string> names;
    while (!std::includes(names.begin(), names.end(), expected.begin(), expected.end()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        names.clear();
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            names.insert(read_text(task.path() / "comm"));
        }
    }
    for (const std::string& name : expected) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
}

// The updater's pool threads by their names as the system shows them (cut to 15 bytes).
std::set<std::string> updater_pool_threads() {
    const std::set<std::string> pool_names = {"segment_updater\n", "merge_thread0\n",
                                              "merge_thread1\n", "merge_thread2\n",
                                              "merge_thread3\n"};
    std::set<std::string> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name = read_text(task.path() / "comm");
        if (pool_names.contains(name)) {
            found.insert(std::move(name));
        }
    }
    return found;
}

// A thread that only looks like one of the updater's (an application pool named alike) drops
// the writer like any other: the updater's pools are joined before the drop returns, rather
// than handed to a detached thread as when a pool thread drops its own updater.
TEST_F(IndexWriterTest, DroppingOnAThreadNamedLikeTheUpdatersJoinsItsPools) {
    // Pools of writers dropped before this test may still be ending on a thread of their own.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!updater_pool_threads().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(updater_pool_threads(), std::set<std::string>{});
    for (const std::string_view name : {"segment_updater_app", "merge_thread_app"}) {
        SCOPED_TRACE(name);
        std::thread([&] {
            set_current_thread_name(name);
            // No commit: a task of the updater's own could then hold the last handle.
            const IndexWriter w = writer();
        }).join();
        EXPECT_EQ(updater_pool_threads(), std::set<std::string>{});
    }
}

TEST_F(IndexWriterTest, ASecondWriterIsRefusedUntilTheFirstIsDropped) {
    std::optional<IndexWriter> first = writer();
    const Result<IndexWriter> second = writer(1, BUDGET);
    ASSERT_FALSE(second.has_value());
    ASSERT_EQ(second.error().kind(), QuarrixError::Kind::LockFailure);
    EXPECT_EQ(second.error().lock_failure_payload().explanation, std::string(LOCK_EXPLANATION));

    first.reset();
    EXPECT_TRUE(writer(1, BUDGET).has_value());
}

// A writer killed between creating the temporary file of meta.json and renaming it leaves
// the file behind, listed nowhere; the next writer to take the lock removes it.
TEST_F(IndexWriterTest, TakingTheWriterRemovesAbandonedTemporaries) {
    std::ofstream(folder_.path() / ".tmpK1lled") << "half a meta.json";
    const IndexWriter w = writer();
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / ".tmpK1lled"));
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "meta.json"));
}

TEST_F(IndexWriterTest, MemoryBudgetLimits) {
    struct Case {
        size_t threads;
        size_t heap;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {1, 2'999'999, "The memory arena in bytes per thread needs to be at least 3000000."},
        {1, 3'000'000, std::nullopt},
        {2, 5'999'999, "The memory arena in bytes per thread needs to be at least 3000000."},
        {1, 4'293'967'294, std::nullopt},
        {1, 4'293'967'295, "The memory arena in bytes per thread cannot exceed 4293967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heap);
        Result<IndexWriter> w = writer(c.threads, c.heap);
        if (c.error) {
            ASSERT_FALSE(w.has_value());
            EXPECT_EQ(w.error().kind(), QuarrixError::Kind::InvalidArgument);
            EXPECT_EQ(w.error().text(), *c.error);
        } else {
            ASSERT_TRUE(w.has_value()) << w.error().display();
        }
        w = Err{QuarrixError::poisoned()};
        // Whatever happened, the lock is free again.
        EXPECT_TRUE(writer(1, BUDGET).has_value());
    }
}

TEST_F(IndexWriterTest, SegmentsAreListedLargestFirst) {
    IndexWriter w = writer();
    for (const size_t count : {5u, 10u, 7u}) {
        for (uint64_t id = 0; id < count; ++id) {
            ASSERT_TRUE(w.add_document(doc_with_id(id)).has_value());
        }
        ASSERT_TRUE(w.commit().has_value());
    }
    EXPECT_EQ(committed_sizes(), (std::vector<uint32_t>{10, 7, 5}));
}

TEST_F(IndexWriterTest, AnAskedMergeReplacesTheCommittedSegmentsWithoutTheirDeletedDocuments) {
    // Real segments: the merge reads their files.
    IndexWriter w = writer_with_num_threads(*index_, 1, BUDGET).value();
    for (const size_t count : {5u, 10u, 7u}) {
        for (uint64_t id = 0; id < count; ++id) {
            ASSERT_TRUE(w.add_document(doc_with_id(id)).has_value());
        }
        ASSERT_TRUE(w.commit().has_value());
    }
    w.delete_term(Term::from_field_u64(Field(0), 3));
    const Opstamp committed = w.commit().value();
    std::vector<SegmentId> ids;
    const std::vector<SegmentMeta> segments = index_->searchable_segment_metas().value();
    for (const SegmentMeta& meta : segments) {
        ids.push_back(meta.id());
    }
    ASSERT_EQ(ids.size(), 3u);

    Result<TaskResult<SegmentMeta>> started = w.merge(ids);
    ASSERT_TRUE(started.has_value()) << started.error().display();
    const Result<SegmentMeta> ended = std::move(*started).wait();
    ASSERT_TRUE(ended.has_value()) << ended.error().display();
    const SegmentMeta merged = *ended;
    EXPECT_EQ(merged.max_doc(), 19u);
    const IndexMeta meta = load_metas(index_->directory(), index_->segment_meta_registry()).value();
    ASSERT_EQ(meta.segments.size(), 1u);
    EXPECT_EQ(meta.segments[0].id(), merged.id());
    EXPECT_FALSE(meta.segments[0].has_deletes());
    EXPECT_EQ(meta.opstamp, committed);
}

TEST_F(IndexWriterTest, AnAskedMergeOfSegmentsThatCannotGoTogetherIsRefused) {
    IndexWriter w = writer();
    ASSERT_TRUE(w.add_document(doc_with_id(1)).has_value());
    ASSERT_TRUE(w.commit().has_value());
    const SegmentId committed = index_->searchable_segment_metas().value().at(0).id();
    const struct {
        const char* name;
        std::vector<SegmentId> ids;
    } cases[] = {
        {"no segment", {}},
        {"a segment twice", {committed, committed}},
        {"an unknown segment", {committed, SegmentId::generate_random()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<TaskResult<SegmentMeta>> started = w.merge(c.ids);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().kind(), QuarrixError::Kind::InvalidArgument);
    }
    EXPECT_EQ(committed_sizes(), std::vector<uint32_t>{1});
}

TEST_F(IndexWriterTest, RollbackDiscardsEverythingSinceTheLastCommit) {
    IndexWriter w = writer(2, 2 * BUDGET).value();
    ASSERT_TRUE(w.add_document(doc_with_id(1)).has_value());
    const Opstamp committed = w.commit().value();
    const std::string committed_meta = meta_json();
    for (uint64_t id = 2; id < 50; ++id) {
        ASSERT_TRUE(w.add_document(doc_with_id(id)).has_value());
    }
    w.delete_term(Term::from_field_u64(Field(0), 1));

    EXPECT_EQ(w.rollback().value(), committed);
    EXPECT_EQ(meta_json(), committed_meta);
    // The new writer works on the committed state; the discarded documents never come back.
    ASSERT_TRUE(w.add_document(doc_with_id(99)).has_value());
    ASSERT_TRUE(w.commit().has_value());
    std::vector<uint32_t> sizes = committed_sizes();
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<uint32_t>{1, 1}));
}

// A worker's failure kills the writer until the next prepare_commit, which reports it.
void IndexWriterTest::check_killed_by(uint64_t bad_doc,
                                      QuarrixError::Kind kind,
                                      std::string_view text) {
    ScopedLogCapture capture;
    IndexWriter w = writer();
    ASSERT_TRUE(w.add_document(doc_with_id(bad_doc)).has_value());
    expect_refused_soon(w);
    // Deletes are still queued.
    const Opstamp deleted = w.delete_term(Term::from_field_u64(Field(0), 1));
    const std::string before = meta_json();

    const Result<Opstamp> commit = w.commit();
    ASSERT_FALSE(commit.has_value());
    EXPECT_EQ(commit.error().kind(), kind);
    if (!text.empty()) {
        EXPECT_EQ(commit.error().text(), text);
    }
    EXPECT_EQ(meta_json(), before);

    // The failed prepare_commit left a fresh, alive channel and a worker behind it.
    EXPECT_GT(w.add_document(doc_with_id(2)).value(), deleted);
    ASSERT_TRUE(w.commit().has_value());
    EXPECT_EQ(committed_sizes(), std::vector<uint32_t>{1});
}

TEST_F(IndexWriterTest, AWorkerErrorKillsTheWriter) {
    check_killed_by(FAILING_DOC, QuarrixError::Kind::IoError, "");
}

TEST_F(IndexWriterTest, AStoppedWorkerKillsTheWriter) {
    check_killed_by(PANICKING_DOC, QuarrixError::Kind::ErrorInThread, "Any { .. }");
}

// A failure of one old worker must not leave the others running: what they hold was added
// before the commit and belongs to the next one at the latest.
TEST_F(IndexWriterTest, PrepareCommitWaitsForEveryOldWorkerAfterAFailure) {
    probe_.docs_per_segment = 1;
    probe_.rendezvous = 2;
    IndexWriter w = writer(2, 2 * BUDGET).value();
    ASSERT_TRUE(w.add_document(doc_with_id(FAILING_DOC)).has_value());
    ASSERT_TRUE(w.add_document(doc_with_id(5)).has_value());
    ASSERT_FALSE(w.commit().has_value());
    EXPECT_EQ(probe_.indexed_stamps(), std::vector<Opstamp>{1});

    ASSERT_TRUE(w.commit().has_value());
    EXPECT_EQ(committed_sizes(), std::vector<uint32_t>{1});
}

TEST_F(IndexWriterTest, AKilledUpdaterRefusesTheCommitAndLeavesMetaJson) {
    IndexWriter w = writer();
    ASSERT_TRUE(w.add_document(doc_with_id(1)).has_value());
    const std::string before = meta_json();
    w.segment_updater().kill();

    const Result<Opstamp> commit = w.commit();
    ASSERT_FALSE(commit.has_value());
    EXPECT_EQ(commit.error().kind(), QuarrixError::Kind::SystemError);
    EXPECT_EQ(commit.error().text(), "Segment updater killed");
    EXPECT_EQ(meta_json(), before);
}

TEST_F(IndexWriterTest, AFailedMetaWriteFailsTheCommitAndKeepsThePreviousFile) {
    const auto shared = watch_meta_writes();
    IndexWriter w = writer();
    ASSERT_TRUE(w.add_document(doc_with_id(1)).has_value());
    const std::string before = meta_json();
    shared->fail_meta_writes = true;

    const Result<Opstamp> commit = w.commit();
    ASSERT_FALSE(commit.has_value());
    EXPECT_EQ(commit.error().kind(), QuarrixError::Kind::IoError);
    EXPECT_EQ(meta_json(), before);
    EXPECT_EQ(w.segment_updater().load_meta()->opstamp, 0u);

    shared->fail_meta_writes = false;
    ASSERT_TRUE(w.commit().has_value());
    EXPECT_EQ(committed_sizes(), std::vector<uint32_t>{1});
}

TEST_F(IndexWriterTest, CommitsFromManyThreadsKeepEveryDocument) {
    IndexWriter w = writer(4, 4 * BUDGET).value();
    probe_.docs_per_segment = 7;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&w] {
            for (uint64_t id = 0; id < 250; ++id) {
                ASSERT_TRUE(w.add_document(doc_with_id(id)).has_value());
            }
        });
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    ASSERT_TRUE(w.commit().has_value());
    expect_committed_once(1000);
}

// A process killed while its commit wrote a delete file leaves the file, empty or cut short,
// under the name the next process's commit takes: the counter restarts at the last commit.
TEST_F(IndexWriterTest, ADeleteFileLeftByACommitThatNeverLandedDoesNotBlockTheNext) {
    Opstamp committed = 0;
    {
        IndexWriter w = real_writer();
        commit_ids(w, {1, 2, 3});
        committed = w.committed_opstamp();
    }
    const SegmentId segment = index_->searchable_segment_metas().value().at(0).id();
    for (Opstamp stamp = committed; stamp < committed + 8; ++stamp) {
        WriteHandle left =
            index_->directory()
                .open_write(segment_file_name(segment, SegmentFileKind::Delete, stamp))
                .value();
        if (stamp % 2 == 0) {
            ASSERT_TRUE(left.write_all(as_bytes(std::string_view("half"))).has_value());
            ASSERT_TRUE(left.flush().has_value());
        }
    }

    IndexWriter w = real_writer();
    w.delete_term(Term::from_field_u64(Field(0), 2));
    expect_commit_keeps(w, 2);
}

// The writer a rollback makes starts its counter at the last commit again, while the failed
// commit's delete file is still held by the writer being replaced.
TEST_F(IndexWriterTest, ACommitAfterRollingBackAFailedOneGetsAFreeDeleteFileName) {
    const auto shared = watch_meta_writes();
    IndexWriter w = real_writer();
    commit_ids(w, {1, 2, 3});
    w.delete_term(Term::from_field_u64(Field(0), 2));
    shared->fail_meta_writes = true;
    PreparedCommit failing = w.prepare_commit().value();
    const Opstamp failed = failing.opstamp();
    ASSERT_FALSE(std::move(failing).commit().has_value());
    shared->fail_meta_writes = false;

    ASSERT_TRUE(w.rollback().has_value());
    // Deletes of nothing bring the counter to the failed commit's stamp.
    for (Opstamp stamp = w.delete_term(Term::from_field_u64(Field(0), 3)); stamp + 1 < failed;) {
        stamp = w.delete_term(Term::from_field_u64(Field(0), 999));
    }
    expect_commit_keeps(w, 2);
}

// On a full disk the segment being written fails part-way: the files it created must go at
// once, or they keep the disk full for every later commit.
TEST_F(IndexWriterTest, AFailedCommitLeavesNoFileThatMetaJsonDoesNotList) {
    const auto shared = watch_meta_writes();
    IndexWriter w = real_writer();
    commit_ids(w, {1, 2});
    shared->fail_creating_suffix = ".pos";
    ASSERT_TRUE(w.add_document(doc_with_id(3)).has_value());
    ASSERT_FALSE(w.commit().has_value());
    EXPECT_EQ(unlisted_files(), std::set<std::string>{});

    shared->fail_creating_suffix.clear();
    commit_ids(w, {4});
    EXPECT_EQ(committed_docs(), 3u);
}

// Dropping the writer ends the updater; a merge it started runs on, and nobody will record
// what it writes.
TEST_F(IndexWriterTest, AMergeStillRunningWhenTheWriterIsDroppedLeavesNoFiles) {
    std::optional<IndexWriter> w = real_writer();
    for (uint64_t id = 0; id < 4; ++id) {
        commit_ids(*w, {id * 10, id * 10 + 1});
    }
    std::vector<SegmentId> ids;
    {
        const std::vector<SegmentMeta> metas = index_->searchable_segment_metas().value();
        for (const SegmentMeta& meta : metas) {
            ids.push_back(meta.id());
        }
    }
    Result<TaskResult<SegmentMeta>> started = w->merge(ids);
    ASSERT_TRUE(started.has_value()) << started.error().display();
    w.reset();
    // Recorded before the drop or refused after it; either way nothing is left unlisted.
    (void)std::move(*started).wait();
    EXPECT_EQ(unlisted_files(), std::set<std::string>{});
    EXPECT_EQ(committed_docs(), 8u);
}

// The waiting writer records every merge the commits started and leaves nothing running.
TEST_F(IndexWriterTest, WaitingForMergesRecordsThemBeforeTheWriterGoes) {
    IndexWriter w = real_writer();
    // The merge policy joins segments once eight of a size are committed.
    for (uint64_t id = 0; id < 8; ++id) {
        commit_ids(w, {id});
    }
    ASSERT_TRUE(std::move(w).wait_merging_threads().has_value());
    EXPECT_EQ(committed_sizes(), std::vector<uint32_t>{8});
    EXPECT_EQ(unlisted_files(), std::set<std::string>{});
    // The lock went with the writer.
    EXPECT_TRUE(writer(1, BUDGET).has_value());
}

uint32_t live_documents(const Index& index) {
    uint32_t total = 0;
    const std::vector<SegmentMeta> segments = index.searchable_segment_metas().value();
    for (const SegmentMeta& meta : segments) {
        total += meta.num_docs();
    }
    return total;
}

// A reopened writer's first stamp is the last commit's, which is also the target of a merge
// of the committed segments: a delete at that stamp is not yet committed, so the merge (which
// rewrites meta.json) must leave it out, or a rollback could not bring the document back.
TEST_F(IndexWriterTest, AMergeLeavesOutADeleteStampedAtItsTarget) {
    {
        IndexWriter w = writer_with_num_threads(*index_, 1, BUDGET).value();
        for (const uint64_t id : {1, 2}) {
            ASSERT_TRUE(w.add_document(doc_with_id(id)).has_value());
            ASSERT_TRUE(w.commit().has_value());
        }
    }
    IndexWriter w = writer_with_num_threads(*index_, 1, BUDGET).value();
    const Opstamp committed = w.committed_opstamp();
    ASSERT_EQ(w.delete_term(Term::from_field_u64(Field(0), 1)), committed);
    std::vector<SegmentId> ids;
    const std::vector<SegmentMeta> segments = index_->searchable_segment_metas().value();
    for (const SegmentMeta& meta : segments) {
        ids.push_back(meta.id());
    }
    ASSERT_EQ(ids.size(), 2u);
    Result<TaskResult<SegmentMeta>> started = w.merge(ids);
    ASSERT_TRUE(started.has_value()) << started.error().display();
    const Result<SegmentMeta> merged = std::move(*started).wait();
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    EXPECT_EQ(merged->num_docs(), 2u);
    EXPECT_EQ(w.rollback().value(), committed);
    EXPECT_EQ(live_documents(*index_), 2u);
}

// A term of a field the schema lacks (a caller's mistake, or a schema that changed) names no
// document; looking its field up would stop the thread that applies it.
TEST_F(IndexWriterTest, ADeleteOfAFieldOutsideTheSchemaMatchesNothing) {
    IndexWriter w = writer_with_num_threads(*index_, 1, BUDGET).value();
    ASSERT_TRUE(w.add_document(doc_with_id(1)).has_value());
    ASSERT_TRUE(w.commit().has_value());
    // Applied to the committed segment by the commit, and to the new one by its worker.
    ASSERT_TRUE(w.add_document(doc_with_id(1)).has_value());
    w.delete_term(Term::from_field_u64(Field(7), 1));
    ASSERT_TRUE(w.add_document(doc_with_id(1)).has_value());
    ASSERT_TRUE(w.commit().has_value());
    EXPECT_EQ(live_documents(*index_), 3u);
    w.delete_term(Term::from_field_u64(Field(0), 1));
    ASSERT_TRUE(w.commit().has_value());
    EXPECT_EQ(live_documents(*index_), 0u);
}

// The sound workers are replaced with the failed one: each round here waits until two
// workers started one, so a writer left with fewer would never finish its segments.
TEST_F(IndexWriterTest, AFailedCommitReplacesEveryWorker) {
    probe_.docs_per_segment = 1;
    probe_.rendezvous = 2;
    IndexWriter w = writer(2, 2 * BUDGET).value();
    ASSERT_TRUE(w.add_document(doc_with_id(FAILING_DOC)).has_value());
    ASSERT_TRUE(w.add_document(doc_with_id(5)).has_value());
    ASSERT_FALSE(w.commit().has_value());
    {
        // The next rounds must meet two threads again: the workers that replaced the old.
        std::lock_guard<std::mutex> lock(probe_.mutex);
        probe_.thread_names.clear();
    }
    for (const uint64_t id : {6, 7, 8, 9}) {
        ASSERT_TRUE(w.add_document(doc_with_id(id)).has_value());
    }
    const Result<Opstamp> committed = w.commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().display();
    EXPECT_EQ(probe_.indexed_stamps().size(), 5u);
}

// Adds from several threads go on while another thread commits; as the writer's contract
// asks, a commit takes the writer to itself (here through a lock the adders share), as the
// application's store does with its writer behind a mutex.
TEST_F(IndexWriterTest, CommitsBetweenTheAddsOfOtherThreadsKeepEveryDocument) {
    IndexWriter w = writer(3, 3 * BUDGET).value();
    probe_.docs_per_segment = 5;
    std::shared_mutex writer_use;
    std::atomic<size_t> running{3};
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t) {
        producers.emplace_back([&] {
            for (uint64_t id = 0; id < 300; ++id) {
                std::shared_lock<std::shared_mutex> adding(writer_use);
                ASSERT_TRUE(w.add_document(doc_with_id(id)).has_value());
            }
            running.fetch_sub(1);
        });
    }
    size_t commits = 0;
    uint32_t previous = 0;
    while (running.load() > 0) {
        std::unique_lock<std::shared_mutex> committing(writer_use);
        ASSERT_TRUE(w.commit().has_value());
        ++commits;
        const uint32_t total = committed_total();
        EXPECT_GE(total, previous);
        previous = total;
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    ASSERT_TRUE(w.commit().has_value());
    expect_committed_once(900);
    EXPECT_GE(commits, 1u);
}

}  // namespace
}  // namespace quarrix
