/*
 * Checks reloading, lending and warming against real index folders. Most tests start from one
 * committed segment and reload by hand, so the moment a new generation appears is fixed by the
 * test. What was reloaded is read off through generation ids, document counts and the identity of
 * shared field readers. One test runs the commit watch with a fast poll, and the last two drive
 * the warming state directly, without a reader.
 */
#include "engine/reader/index_reader.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/collector/count_collector.h"
#include "engine/common/channel.h"
#include "engine/directory/managed_directory.h"
#include "engine/directory/mmap_directory.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/query/term_query.h"
#include "engine/reader/search_testing.h"

namespace quarrix {
namespace {

using testing::commit_segments;
using testing::with_deletes;
using testing::write_named_segment;

// Starts each test with one commit holding one segment of two documents, "a" and "b". The
// segment's meta is kept so that later commits can name the same segment again.
class IndexReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        index_.emplace(Index::create_in_dir(folder_.path(), testing::name_schema()).value());
        first_ = write_named_segment(*index_, {"a", "b"});
        commit_segments(*index_, {*first_}, 1);
    }

    // No commit watch runs in this mode. Building already does the first reload, so generation 0
    // is in service when this returns.
    IndexReader manual_reader(size_t searchers) {
        return index_->reader_builder()
            .with_searcher_count(searchers)
            .with_reload_mode(ReaderReloadMode::ManualReload)
            .try_into()
            .value();
    }
    // Commits a second segment after the first.
    void commit_second() {
        // A commit lists all its segments, so the first must be named again to stay: 2 + 1 = 3
        // documents afterwards.
        commit_segments(*index_, {*first_, write_named_segment(*index_, {"c"})}, 2);
    }

    // Declared before the index so that it is destroyed after it.
    TestTempFolder folder_;
    std::optional<Index> index_;
    std::optional<SegmentMeta> first_;
};

TEST_F(IndexReaderTest, FirstReloadIsGenerationZeroPublishedAsOne) {
    const IndexReader reader = manual_reader(2);
    const LeasedItem<Searcher> searcher = reader.searcher();
    // Two numberings meet here: the reader's counter hands out 0 first, while the pool adds one
    // and starts at 1.
    EXPECT_EQ(searcher->generation().generation_id(), 0u);
    EXPECT_EQ(searcher.generation(), 1u);
    ASSERT_EQ(searcher->segment_readers().size(), 1u);
    EXPECT_EQ(searcher->generation().segments().size(), 1u);
    EXPECT_TRUE(searcher->generation().segments().contains(first_->id()));
}

TEST_F(IndexReaderTest, ManualReaderSeesACommitOnlyAfterReload) {
    const IndexReader reader = manual_reader(1);
    commit_second();
    EXPECT_EQ(reader.searcher()->num_docs(), 2u);
    ASSERT_TRUE(reader.reload().has_value());
    const LeasedItem<Searcher> searcher = reader.searcher();
    EXPECT_EQ(searcher->num_docs(), 3u);
    EXPECT_EQ(searcher->generation().generation_id(), 1u);
}

TEST_F(IndexReaderTest, LoanFromBeforeAReloadKeepsItsSegmentsAndIsNotLentAgain) {
    const IndexReader reader = manual_reader(2);
    // Held in an optional so that the loan can be ended in the middle of the test.
    std::optional<LeasedItem<Searcher>> old_loan(reader.searcher());
    commit_second();
    ASSERT_TRUE(reader.reload().has_value());

    EXPECT_EQ((*old_loan)->segment_readers().size(), 1u);
    EXPECT_EQ((*old_loan)->num_docs(), 2u);
    // The old generation lives on through this loan alone: its other searcher was idle in the
    // queue and was destroyed by the publish.
    EXPECT_EQ(reader.live_generations().size(), 2u);
    old_loan.reset();
    // The returned searcher queues behind the two new ones, so the third receive meets it, drops
    // it and takes the next. Fewer than three rounds would leave its generation alive.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reader.searcher()->generation().generation_id(), 1u);
    }
    // The old loan came back and was dropped: its generation is no longer held.
    ASSERT_EQ(reader.live_generations().size(), 1u);
    EXPECT_EQ(reader.live_generations()[0]->generation_id(), 1u);
}

// Whether the thread is asleep in the kernel (a futex wait, here): state 'S' in its stat line.
bool is_asleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread name stands in parentheses and may itself contain some, so the last one is
    // searched for. In "7 (a) b) S 1" the state is two characters after it. A missing file leaves
    // the line empty and gives false.
    const size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

TEST_F(IndexReaderTest, WaitsWhileEverySearcherIsOnLoan) {
    const IndexReader reader = manual_reader(1);
    std::optional<LeasedItem<Searcher>> only(reader.searcher());
    // Generation 99 cannot occur in this test, so an unchanged value shows that the waiter got no
    // searcher.
    std::atomic<uint64_t> seen{99};
    std::atomic<pid_t> waiter_tid{0};
    std::atomic<bool> served{false};
    std::thread waiter([&] {
        // The proc path needs the kernel's thread id, which std::thread does not give. It is
        // stored before the wait begins; 0 means the thread has not got this far.
        waiter_tid = static_cast<pid_t>(::syscall(SYS_gettid));
        seen = reader.searcher()->generation().generation_id();
        served = true;
    });
    // While the only searcher is on loan the waiter must fall asleep unserved, not be handed
    // another searcher.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends when the waiter is served, which is the failure, or is seen asleep; the deadline keeps
    // a waiter that does neither from hanging the test.
    while (!served && !(waiter_tid != 0 && is_asleep(waiter_tid)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(served.load());
    EXPECT_EQ(seen.load(), 99u);
    // Has to come before the join, since the waiter can finish only once this searcher is back.
    only.reset();
    waiter.join();
    EXPECT_TRUE(served.load());
    EXPECT_EQ(seen.load(), 0u);

    // A reload after a commit publishes new searchers: a waiter gets one of those.
    std::optional<LeasedItem<Searcher>> again(reader.searcher());
    // Whether this thread asks before or after the reload does not matter: the old searcher stays
    // on loan until the test ends, so only a generation 1 searcher can reach it.
    std::thread second_waiter([&] { seen = reader.searcher()->generation().generation_id(); });
    commit_second();
    ASSERT_TRUE(reader.reload().has_value());
    second_waiter.join();
    EXPECT_EQ(seen.load(), 1u);
}

TEST_F(IndexReaderTest, ReloadWithNothingNewPublishesNothing) {
    const IndexReader reader = manual_reader(1);
    {
        // With the only searcher on loan, a reload that built searchers would leave them
        // queued behind it; one with nothing to build returns and leaves the loan current.
        const LeasedItem<Searcher> only = reader.searcher();
        ASSERT_TRUE(reader.reload().has_value());
        ASSERT_TRUE(reader.reload().has_value());
        EXPECT_EQ(reader.live_generations().size(), 1u);
    }
    const LeasedItem<Searcher> searcher = reader.searcher();
    // A needless publish would have moved both numbers on, to at least 1 here and 2 below.
    EXPECT_EQ(searcher->generation().generation_id(), 0u);
    EXPECT_EQ(searcher.generation(), 1u);
}

// The cache of field readers is shared by copies of a segment reader: the same cache means the
// reader was kept, not opened again.
std::shared_ptr<const InvertedIndexReader> field_reader_of(const Searcher& searcher,
                                                           const SegmentId& id) {
    for (const SegmentReader& segment : searcher.segment_readers()) {
        if (segment.segment_id() == id) {
            return segment.inverted_index(Field(0)).value();
        }
    }
    // The recorded failure matters because two null results would compare equal.
    ADD_FAILURE() << "no segment " << id.uuid_string();
    return nullptr;
}

TEST_F(IndexReaderTest, ReloadKeepsTheReadersOfSegmentsThatDidNotChange) {
    const IndexReader reader = manual_reader(2);
    // Holding the pointer keeps the first cache alive, so a newly made one cannot land at the same
    // address and pass for it.
    const std::shared_ptr<const InvertedIndexReader> first_reader =
        field_reader_of(*reader.searcher(), first_->id());

    const SegmentMeta second = write_named_segment(*index_, {"c"});
    commit_segments(*index_, {*first_, second}, 2);
    ASSERT_TRUE(reader.reload().has_value());
    {
        const LeasedItem<Searcher> searcher = reader.searcher();
        EXPECT_EQ(searcher->generation().generation_id(), 1u);
        EXPECT_EQ(field_reader_of(*searcher, first_->id()), first_reader);
        EXPECT_EQ(searcher->num_docs(), 3u);
        // Document 1 of segment 0 is "b", read through the new searcher although its segment was
        // not opened again.
        EXPECT_EQ(*searcher->doc(DocAddress{0, 1}).value().get_first(Field(0))->as_str(), "b");
    }

    // New deletes in the first segment: its documents must be counted anew.
    const SegmentMeta first_with_deletes = with_deletes(Segment(*index_, *first_), {0}, 3);
    commit_segments(*index_, {first_with_deletes, second}, 3);
    ASSERT_TRUE(reader.reload().has_value());
    const LeasedItem<Searcher> searcher = reader.searcher();
    EXPECT_EQ(searcher->generation().generation_id(), 2u);
    // The changed deletes make the old reader unfit for this segment, so it is opened anew with
    // its own cache.
    EXPECT_NE(field_reader_of(*searcher, first_->id()), first_reader);
    // Document 0, "a", is gone, which leaves "b" and "c".
    EXPECT_EQ(searcher->num_docs(), 2u);
    const TermQuery deleted(Term::from_field_text(Field(0), "a"), IndexRecordOption::Basic);
    EXPECT_EQ(searcher->search(deleted, Count()).value(), 0u);
}

TEST_F(IndexReaderTest, EmptyCommitReloadsToSearchersWithoutSegments) {
    const IndexReader reader = manual_reader(1);
    // Without segments the loops over them do nothing, yet a searcher is still built: the pool is
    // filled by searcher count, not by segment count.
    commit_segments(*index_, {}, 3);
    ASSERT_TRUE(reader.reload().has_value());
    EXPECT_TRUE(reader.searcher()->segment_readers().empty());
}

TEST_F(IndexReaderTest, FailedReloadKeepsTheCurrentGeneration) {
    const IndexReader reader = manual_reader(1);
    // A committed segment whose files were never written.
    commit_segments(*index_, {*first_, index_->new_segment().meta().with_max_doc(3)}, 2);
    // Opening fails before a generation number is drawn or the published state is changed, so the
    // searchers in the pool stay as they were.
    EXPECT_FALSE(reader.reload().has_value());
    const LeasedItem<Searcher> searcher = reader.searcher();
    EXPECT_EQ(searcher->generation().generation_id(), 0u);
    EXPECT_EQ(searcher->num_docs(), 2u);
}

TEST_F(IndexReaderTest, ZeroSearchersAreRefused) {
    // The count is checked before the first reload, so no segment is opened.
    const Result<IndexReader> reader = index_->reader_builder().with_searcher_count(0).try_into();
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind(), QuarrixError::Kind::InvalidArgument);
}

TEST(IndexReaderOnCommitTest, ReloadsAfterACommit) {
    TestTempFolder folder;
    // Only the files written here are needed; the index is opened again below through a directory
    // with its own watch options.
    Index::create_in_dir(folder.path(), testing::name_schema()).value();
    auto [events, polls] = unbounded_channel<WatcherEvent>();
    FileWatcherOptions options;
    options.poll_interval = std::chrono::milliseconds(1);
    options.on_event = [events](WatcherEvent event) mutable { events.send(event); };
    ManagedDirectory directory =
        ManagedDirectory::wrap(
            std::make_unique<MmapDirectory>(std::filesystem::canonical(folder.path()), options))
            .value();
    SegmentMetaRegistry registry;
    // Has to be read before the directory is moved into the index.
    const IndexMeta meta = load_metas(directory, registry).value();
    const Index index = Index::open_from_metas(std::move(directory), meta, registry);
    // No reload mode is named, so this relies on the builder's default being to reload on commit.
    const IndexReader reader = index.reader_builder().with_searcher_count(1).try_into().value();

    commit_segments(index, {write_named_segment(index, {"a", "b", "c"})}, 1);
    // Each poll ends after the reloads its broadcast ran: look after every one.
    for (int polls_left = 100000; polls_left > 0; --polls_left) {
        // Blocks until the next poll is reported, so the loop advances with the watcher and does
        // not spin. The bound makes a commit that is not picked up fail at the last check.
        ASSERT_TRUE(polls.recv().has_value());
        if (reader.searcher()->num_docs() == 3) {
            break;
        }
    }
    EXPECT_EQ(reader.searcher()->num_docs(), 3u);
}

// Records the generation ids it is called with: `warmed` grows over the whole test, while
// `pruned_to` holds just the list from the latest prune.
class CountingWarmer final : public Warmer {
  public:
    Result<void> warm_searcher(const Searcher& searcher) override {
        warmed.push_back(searcher.generation().generation_id());
        return {};
    }
    void prune_generations(const LiveGenerations& live) override {
        ++prune_calls;
        pruned_to.clear();
        for (const auto& generation : live) {
            pruned_to.push_back(generation->generation_id());
        }
    }

    std::vector<uint64_t> warmed;
    int prune_calls = 0;
    std::vector<uint64_t> pruned_to;
};

TEST_F(IndexReaderTest, WarmersSeeTheFirstSearcherOfEachGeneration) {
    auto warmer = std::make_shared<CountingWarmer>();
    const IndexReader reader = index_->reader_builder()
                                   .with_searcher_count(3)
                                   .with_reload_mode(ReaderReloadMode::ManualReload)
                                   .with_warmers({warmer})
                                   .try_into()
                                   .value();
    commit_second();
    ASSERT_TRUE(reader.reload().has_value());
    // Two generations of three searchers give two entries, not six. The 0 comes from the reload
    // done while building the reader.
    EXPECT_EQ(warmer->warmed, (std::vector<uint64_t>{0, 1}));
}

TEST_F(IndexReaderTest, GarbageCollectionPrunesOnceAWarmedGenerationIsDropped) {
    auto warmer = std::make_shared<CountingWarmer>();
    auto inventory = std::make_shared<GenerationInventory>();
    const WarmingState state(1, {warmer}, inventory);
    // The inventory keeps only a weak handle, so once this returns the searcher alone keeps its
    // generation alive, and dropping the searcher ends it.
    auto searcher_of = [&](uint64_t id) {
        auto generation = inventory->track(SearcherGeneration::from_segment_readers({}, id));
        return Searcher::create(index_->schema(), *index_, {}, generation).value();
    };
    std::optional<Searcher> old_searcher(searcher_of(5));
    const Searcher new_searcher = searcher_of(6);
    ASSERT_TRUE(state.warm_new_searcher_generation(*old_searcher).has_value());
    ASSERT_TRUE(state.warm_new_searcher_generation(new_searcher).has_value());
    EXPECT_TRUE(state.gc_thread_started());

    // Called by hand so that the outcome does not depend on when the background thread wakes.
    state.run_gc_tick();
    EXPECT_EQ(warmer->prune_calls, 0) << "every warmed generation is still held";

    old_searcher.reset();
    state.run_gc_tick();
    // At least one rather than exactly one, since the background thread may have run a tick of its
    // own.
    EXPECT_GE(warmer->prune_calls, 1);
    // Generation 5 ended with its searcher, so the list passed on holds just 6.
    EXPECT_EQ(warmer->pruned_to, (std::vector<uint64_t>{6}));
}

TEST_F(IndexReaderTest, DeadWarmerIsForgottenAndStartsNoThread) {
    auto inventory = std::make_shared<GenerationInventory>();
    auto warmer = std::make_shared<CountingWarmer>();
    const WarmingState state(1, {warmer}, inventory);
    // Drops the last owner: the warming state does not keep its warmers alive.
    warmer.reset();
    auto generation = inventory->track(SearcherGeneration::from_segment_readers({}, 0));
    const Searcher searcher = Searcher::create(index_->schema(), *index_, {}, generation).value();
    // Having no warmer left counts as success, not as an error.
    ASSERT_TRUE(state.warm_new_searcher_generation(searcher).has_value());
    EXPECT_FALSE(state.gc_thread_started());
}

}  // namespace
}  // namespace quarrix
