/*
 * Moves segment entries between an uncommitted and a committed register that share one lock. A
 * merge visits the manager twice, with no lock held in between: start_merge copies the entries
 * out, and end_merge later swaps the merged segments for the result. Because a commit can replace
 * both registers in the meantime, end_merge looks the segments up again and does not rely on what
 * start_merge found.
 */
#include "engine/indexer/segment_manager.h"

#include <string>

#include <fmt/format.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::indexer::segment_manager";
constexpr std::string_view READ_LOCK_MESSAGE = "Failed to acquire read lock on SegmentManager.";
constexpr std::string_view WRITE_LOCK_MESSAGE = "Failed to acquire write lock on SegmentManager.";

std::string debug_ids(std::span<const SegmentId> ids) {
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += ids[i].debug();
    }
    text += "]";
    return text;
}

// The caller must have checked contains_all on the same register under the lock it still holds;
// otherwise an id could vanish in between and end in the panic.
std::vector<SegmentEntry> copies_in_order(const SegmentRegister& source,
                                          std::span<const SegmentId> ids) {
    std::vector<SegmentEntry> entries;
    entries.reserve(ids.size());
    for (const SegmentId& id : ids) {
        std::optional<SegmentEntry> entry = source.get(id);
        if (!entry) {
            panic(
                "Segment id not found {}. Should never happen because of the contains all "
                "if-block.");
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace

SegmentManager::SegmentManager(std::span<const SegmentMeta> committed,
                               const DeleteCursor& delete_cursor)
    : registers_(Registers{SegmentRegister(), SegmentRegister(committed, delete_cursor)}) {}

void SegmentManager::add_segment(SegmentEntry entry) const {
    // The guard is a temporary that lives until the end of the statement, so the lock covers the
    // whole insertion.
    registers_.write(WRITE_LOCK_MESSAGE)->uncommitted.add_segment_entry(std::move(entry));
}

void SegmentManager::commit(std::vector<SegmentEntry> entries) const {
    // One write lock spans clearing and refilling, so no reader can see the registers empty or
    // half filled.
    auto registers = registers_.write(WRITE_LOCK_MESSAGE);
    registers->committed.clear();
    registers->uncommitted.clear();
    for (SegmentEntry& entry : entries) {
        registers->committed.add_segment_entry(std::move(entry));
    }
}

std::vector<SegmentEntry> SegmentManager::segment_entries() const {
    // Both registers are read under the same lock. With two separate locks, a commit in between
    // could make a segment show up twice or not at all.
    auto registers = registers_.read(READ_LOCK_MESSAGE);
    std::vector<SegmentEntry> entries = registers->uncommitted.segment_entries();
    for (SegmentEntry& entry : registers->committed.segment_entries()) {
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::pair<std::vector<SegmentMeta>, std::vector<SegmentMeta>>
SegmentManager::get_mergeable_segments(const std::unordered_set<SegmentId>& in_merge) const {
    auto registers = registers_.read(READ_LOCK_MESSAGE);
    return {registers->committed.get_mergeable_segments(in_merge),
            registers->uncommitted.get_mergeable_segments(in_merge)};
}

Result<std::vector<SegmentEntry>> SegmentManager::start_merge(
    std::span<const SegmentId> ids) const {
    auto registers = registers_.read(READ_LOCK_MESSAGE);
    // An empty id list counts as contained here, so it succeeds with an empty result.
    if (registers->uncommitted.contains_all(ids)) {
        return copies_in_order(registers->uncommitted, ids);
    }
    if (registers->committed.contains_all(ids)) {
        return copies_in_order(registers->committed, ids);
    }
    return Err{QuarrixError::invalid_argument(
        "Merge operation sent for segments that are not all uncommited or commited.")};
}

Result<RegisterKind> SegmentManager::end_merge(std::span<const SegmentId> merged_ids,
                                               SegmentEntry result) const {
    // Held from the lookup to the insertion, so that no other task sees the merged segments gone
    // while the result is still missing, or changes the register after the check.
    auto registers = registers_.write(WRITE_LOCK_MESSAGE);
    SegmentRegister* target = nullptr;
    RegisterKind kind = RegisterKind::Uncommitted;
    if (registers->uncommitted.contains_all(merged_ids)) {
        target = &registers->uncommitted;
    } else if (registers->committed.contains_all(merged_ids)) {
        target = &registers->committed;
        kind = RegisterKind::Committed;
    } else {
        QX_LOG(Level::Warn, LOG_TARGET, "segment_ids: {}, committed_ids: {}, uncommitted_ids {}",
               debug_ids(merged_ids), debug_ids(registers->committed.segment_ids()),
               debug_ids(registers->uncommitted.segment_ids()));
        QX_LOG(Level::Warn, LOG_TARGET, "couldn't find segment in SegmentManager");
        return Err{QuarrixError::invalid_argument(
            "The segments that were merged could not be found in the SegmentManager. This is "
            "not necessarily a bug, and can happen after a rollback for instance.")};
    }
    // The old entries go first and the result is added last; in the reverse order, a result that
    // carried one of the merged ids would be removed again.
    for (const SegmentId& id : merged_ids) {
        target->remove_segment(id);
    }
    target->add_segment_entry(std::move(result));
    return kind;
}

std::vector<SegmentMeta> SegmentManager::committed_segment_metas() const {
    {
        // The block releases the write lock before the read lock below is taken, so the thread
        // does not wait for itself. Another task may get in between, and the list returned then
        // reflects its change.
        auto registers = registers_.write(WRITE_LOCK_MESSAGE);
        for (const SegmentMeta& meta : registers->committed.segment_metas()) {
            // num_docs counts live documents: a segment of 10 with 10 deleted is dropped, one with
            // 9 deleted stays.
            if (meta.num_docs() == 0) {
                registers->committed.remove_segment(meta.id());
            }
        }
    }
    return registers_.read(READ_LOCK_MESSAGE)->committed.segment_metas();
}

}  // namespace quarrix
