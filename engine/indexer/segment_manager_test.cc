/*
 * Checks the segment manager's transitions on made-up segment descriptions, without any files.
 * Each test builds a manager from committed metas, adds uncommitted entries, runs one transition
 * and compares the ids left in the two registers. Ids are compared as sets wherever the order
 * within a register does not matter. The refusals of start_merge and end_merge are checked by
 * error kind and exact text, and for end_merge also by the captured log lines.
 */
#include "engine/indexer/segment_manager.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "engine/common/log.h"

namespace quarrix {
namespace {

// Compared in full, so it has to match the manager's message letter for letter.
constexpr std::string_view MIXED_MERGE =
    "Merge operation sent for segments that are not all uncommited or commited.";
constexpr std::string_view MERGED_GONE =
    "The segments that were merged could not be found in the SegmentManager. This is not "
    "necessarily a bug, and can happen after a rollback for instance.";

// The test framework builds a new fixture for every test, so neither the registry nor the delete
// queue carries anything over.
class SegmentManagerTest : public ::testing::Test {
  protected:
    // The random id makes two segments of the same size distinct, so tests can use max_doc freely.
    SegmentMeta meta(uint32_t max_doc) const {
        return registry_.new_segment_meta(SegmentId::generate_random(), max_doc);
    }
    // An entry without an in-memory bitset. Only the first test pushes a delete, so in the others
    // the cursor just fills its place.
    SegmentEntry entry(const SegmentMeta& meta) const {
        return SegmentEntry(meta, std::nullopt, queue_.cursor());
    }

    static std::set<SegmentId> ids_of(const std::vector<SegmentEntry>& entries) {
        std::set<SegmentId> ids;
        for (const SegmentEntry& e : entries) {
            ids.insert(e.segment_id());
        }
        return ids;
    }
    static std::set<SegmentId> ids_of(const std::vector<SegmentMeta>& metas) {
        std::set<SegmentId> ids;
        for (const SegmentMeta& m : metas) {
            ids.insert(m.id());
        }
        return ids;
    }
    // (committed, uncommitted) ids.
    static std::pair<std::set<SegmentId>, std::set<SegmentId>> registers(
        const SegmentManager& manager) {
        // An empty in-merge set excludes nothing, so this call serves as a full listing of both
        // registers.
        const auto [committed, uncommitted] = manager.get_mergeable_segments({});
        return {ids_of(committed), ids_of(uncommitted)};
    }

    SegmentMetaRegistry registry_;
    DeleteQueue queue_;
};

// Entries start with cursors copied from one, and moving one of them must affect neither the
// others nor what the manager stores.
TEST_F(SegmentManagerTest, FromSegmentsGivesEachCommittedEntryItsOwnCursor) {
    const SegmentMeta a = meta(3);
    const SegmentMeta b = meta(4);
    // Has the same id as b but one document deleted, so the list below names that id twice.
    const SegmentMeta b_newer = b.with_delete_meta(1, 5);
    const SegmentMeta metas[] = {a, b, b_newer};
    const SegmentManager manager = SegmentManager::from_segments(metas, queue_.cursor());
    // Three descriptions give two entries, because a repeated id replaces the earlier one.
    EXPECT_EQ(registers(manager), std::make_pair(std::set{a.id(), b.id()}, std::set<SegmentId>{}));

    // Pushed after the manager was built, so the stored cursors, which stood at the end of the
    // queue, now all have this delete in front of them.
    queue_.push(DeleteOperation{6, Term::from_field_u64(Field(0), 1)});
    std::vector<SegmentEntry> entries = manager.segment_entries();
    ASSERT_EQ(entries.size(), 2u);
    for (SegmentEntry& e : entries) {
        EXPECT_FALSE(e.alive_bitset().has_value());
        if (e.segment_id() == b.id()) {
            EXPECT_EQ(e.meta(), b_newer);  // the later description of an id wins
        }
    }
    // Steps past the only delete, so this copy has nothing left to apply while its neighbour still
    // stands before it.
    entries[0].delete_cursor().move_next();
    EXPECT_EQ(entries[0].delete_cursor().current_operation(), nullptr);
    ASSERT_NE(entries[1].delete_cursor().current_operation(), nullptr);
    // The copies handed out moved; the stored entries did not.
    for (SegmentEntry& e : manager.segment_entries()) {
        ASSERT_NE(e.delete_cursor().current_operation(), nullptr);
        EXPECT_EQ(e.delete_cursor().current_operation()->opstamp, 6u);
    }
}

TEST_F(SegmentManagerTest, SegmentEntriesListUncommittedBeforeCommitted) {
    const SegmentMeta committed[] = {meta(1), meta(2), meta(3)};
    const SegmentManager manager = SegmentManager::from_segments(committed, queue_.cursor());
    const SegmentMeta u1 = meta(4);
    const SegmentMeta u2 = meta(5);
    manager.add_segment(entry(u1));
    manager.add_segment(entry(u2));
    const std::vector<SegmentEntry> entries = manager.segment_entries();
    ASSERT_EQ(entries.size(), 5u);
    // The first two entries must be the uncommitted ones and the last three the committed ones;
    // within each part the order is left open.
    EXPECT_EQ(ids_of(std::vector<SegmentEntry>(entries.begin(), entries.begin() + 2)),
              (std::set{u1.id(), u2.id()}));
    EXPECT_EQ(ids_of(std::vector<SegmentEntry>(entries.begin() + 2, entries.end())),
              ids_of(std::vector<SegmentMeta>(std::begin(committed), std::end(committed))));
}

TEST_F(SegmentManagerTest, AddSegmentReplacesEntryOfSameId) {
    const SegmentManager manager = SegmentManager::from_segments({}, queue_.cursor());
    const SegmentMeta first = meta(10);
    manager.add_segment(entry(first));
    const SegmentMeta second = first.with_delete_meta(2, 7);
    // The new entry differs from the first in both its description and its bitset, so the checks
    // show that the whole entry was replaced. Only the presence of the bitset matters here, not
    // its content.
    manager.add_segment(SegmentEntry(second, BitSet::with_max_value_and_full(10), queue_.cursor()));
    const std::vector<SegmentEntry> entries = manager.segment_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].meta(), second);
    EXPECT_TRUE(entries[0].alive_bitset().has_value());
}

TEST_F(SegmentManagerTest, CommitReplacesBothRegisters) {
    const SegmentMeta old_committed = meta(1);
    const SegmentMeta metas[] = {old_committed};
    const SegmentManager manager = SegmentManager::from_segments(metas, queue_.cursor());
    const SegmentMeta kept = meta(2);
    const SegmentMeta dropped = meta(3);
    manager.add_segment(entry(kept));
    manager.add_segment(entry(dropped));
    // The list mixes an uncommitted and a committed segment and leaves one out. Both named
    // segments must end up committed, and the one left out must be gone from both registers.
    manager.commit({entry(kept), entry(old_committed)});
    EXPECT_EQ(registers(manager),
              std::make_pair(std::set{kept.id(), old_committed.id()}, std::set<SegmentId>{}));
}

TEST_F(SegmentManagerTest, MergeableSegmentsLeaveOutThoseInMerge) {
    const SegmentMeta c1 = meta(1);
    const SegmentMeta c2 = meta(2);
    const SegmentMeta metas[] = {c1, c2};
    const SegmentManager manager = SegmentManager::from_segments(metas, queue_.cursor());
    const SegmentMeta u1 = meta(3);
    const SegmentMeta u2 = meta(4);
    manager.add_segment(entry(u1));
    manager.add_segment(entry(u2));
    // One id from each register, which shows that the set is applied to both lists.
    const auto [committed, uncommitted] = manager.get_mergeable_segments({c2.id(), u1.id()});
    EXPECT_EQ(ids_of(committed), std::set{c1.id()});
    EXPECT_EQ(ids_of(uncommitted), std::set{u2.id()});
}

TEST_F(SegmentManagerTest, StartMergeCopiesEntriesOfOneRegisterInOrderGiven) {
    const SegmentMeta c1 = meta(1);
    const SegmentMeta c2 = meta(2);
    const SegmentMeta metas[] = {c1, c2};
    const SegmentManager manager = SegmentManager::from_segments(metas, queue_.cursor());
    const SegmentMeta u1 = meta(3);
    manager.add_segment(entry(u1));

    // The same two ids in both orders show that the result follows the request and not the
    // register's own order. The empty list must succeed as well, with no entries.
    for (const std::vector<SegmentId>& ids :
         {std::vector{c2.id(), c1.id()}, std::vector{c1.id(), c2.id()}, std::vector{u1.id()},
          std::vector<SegmentId>{}}) {
        SCOPED_TRACE(ids.size());
        const auto entries = manager.start_merge(ids);
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ((*entries)[i].segment_id(), ids[i]);
        }
    }

    const SegmentId unknown = SegmentId::generate_random();
    // One id from each register, then a known id with an unknown one: in both cases no single
    // register holds them all, although the first id is found.
    for (const std::vector<SegmentId>& ids :
         {std::vector{c1.id(), u1.id()}, std::vector{c1.id(), unknown}}) {
        const auto refused = manager.start_merge(ids);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), QuarrixError::Kind::InvalidArgument);
        EXPECT_EQ(refused.error().text(), MIXED_MERGE);
    }
    // After the merges that were started and those refused, each segment is still listed where it
    // was, since starting a merge marks nothing.
    EXPECT_EQ(registers(manager), std::make_pair(std::set{c1.id(), c2.id()}, std::set{u1.id()}));
}

TEST_F(SegmentManagerTest, EndMergeReplacesMergedSegmentsInTheirRegister) {
    const SegmentMeta c1 = meta(1);
    const SegmentMeta c2 = meta(2);
    const SegmentMeta c3 = meta(3);
    const SegmentMeta metas[] = {c1, c2, c3};
    const SegmentManager manager = SegmentManager::from_segments(metas, queue_.cursor());
    const SegmentMeta u1 = meta(4);
    const SegmentMeta u2 = meta(5);
    manager.add_segment(entry(u1));
    manager.add_segment(entry(u2));

    const SegmentMeta merged_u = meta(9);
    const SegmentId uncommitted_ids[] = {u1.id(), u2.id()};
    // u1 and u2 give way to the result in the uncommitted register, and the committed one must not
    // change.
    EXPECT_EQ(manager.end_merge(uncommitted_ids, entry(merged_u)), RegisterKind::Uncommitted);
    EXPECT_EQ(registers(manager),
              std::make_pair(std::set{c1.id(), c2.id(), c3.id()}, std::set{merged_u.id()}));

    const SegmentMeta merged_c = meta(3);
    const SegmentId committed_ids[] = {c1.id(), c2.id()};
    // Merges two of the three committed segments, so c3 must stay beside the result. The earlier
    // uncommitted result must stay where it is.
    EXPECT_EQ(manager.end_merge(committed_ids, entry(merged_c)), RegisterKind::Committed);
    EXPECT_EQ(registers(manager),
              std::make_pair(std::set{c3.id(), merged_c.id()}, std::set{merged_u.id()}));
}

TEST_F(SegmentManagerTest, EndMergeOfVanishedSegmentsWarnsAndDropsResult) {
    const SegmentMeta c1 = meta(1);
    const SegmentMeta metas[] = {c1};
    const SegmentManager manager = SegmentManager::from_segments(metas, queue_.cursor());
    const SegmentMeta u1 = meta(2);
    manager.add_segment(entry(u1));
    // Never added to the manager, so this id is unknown from the start, while u1 is known first
    // and then lost.
    const SegmentMeta gone = meta(3);
    manager.commit({entry(c1)});  // u1 dropped, as by a rollback

    // Installed just before the call under test, so that the captured lines come from end_merge
    // alone.
    ScopedLogCapture capture;
    const SegmentMeta result = meta(5);
    const SegmentId merged[] = {u1.id(), gone.id()};
    const auto refused = manager.end_merge(merged, entry(result));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), QuarrixError::Kind::InvalidArgument);
    EXPECT_EQ(refused.error().text(), MERGED_GONE);

    const auto lines = capture.sink().lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, Level::Warn);
        EXPECT_EQ(line.target, "quarrix::indexer::segment_manager");
    }
    // The merged ids appear in the order given. After the commit only c1 is committed and nothing
    // is uncommitted, which prints as an empty pair of brackets.
    EXPECT_EQ(lines[0].message, "segment_ids: [" + u1.id().debug() + ", " + gone.id().debug() +
                                    "], committed_ids: [" + c1.id().debug() +
                                    "], uncommitted_ids []");
    EXPECT_EQ(lines[1].message, "couldn't find segment in SegmentManager");
    // The result's id must not appear: a refused merge leaves the registers as they were.
    EXPECT_EQ(ids_of(manager.segment_entries()), std::set{c1.id()});
}

TEST_F(SegmentManagerTest, CommittedSegmentMetasDropSegmentsWithoutLiveDocuments) {
    // The cases sit on either side of the limit: 10 of 10 deleted leaves none alive, 9 of 10
    // leaves one. A segment that never had a document counts as empty too.
    const SegmentMeta all_deleted = meta(10).with_delete_meta(10, 3);
    const SegmentMeta one_alive = meta(10).with_delete_meta(9, 3);
    const SegmentMeta empty = meta(0);
    const SegmentMeta plain = meta(4);
    const SegmentMeta metas[] = {all_deleted, one_alive, empty, plain};
    const SegmentManager manager = SegmentManager::from_segments(metas, queue_.cursor());
    // Has no live document either, but stays, because the cleanup looks only at the committed
    // register.
    const SegmentMeta uncommitted_empty = meta(0);
    manager.add_segment(entry(uncommitted_empty));

    EXPECT_EQ(ids_of(manager.committed_segment_metas()), (std::set{one_alive.id(), plain.id()}));
    // The uncommitted register is left alone.
    EXPECT_EQ(registers(manager), std::make_pair(std::set{one_alive.id(), plain.id()},
                                                 std::set{uncommitted_empty.id()}));
}

}  // namespace
}  // namespace quarrix
