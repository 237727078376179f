// The segment updater's book of segments: the committed ones (those meta.json lists) and the
// uncommitted ones finished since the last commit, with the transitions of adding, committing
// and merging. It records descriptions, delete positions and in-memory bitsets only; it never
// touches a file.
#pragma once

#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/common/result.h"
#include "engine/common/sync.h"
#include "engine/core/error.h"
#include "engine/core/segment_meta.h"
#include "engine/indexer/delete_queue.h"
#include "engine/indexer/segment_entry.h"
#include "engine/indexer/segment_register.h"

namespace quarrix {

// Where a merge result was placed: in the register that held the merged segments.
enum class RegisterKind { Uncommitted, Committed };

// Shared by the segment updater's tasks: both registers sit under one reader-writer lock,
// held only for the length of each call, and every call returns copies. An id is kept in at
// most one register by the caller; only commit moves entries into the committed register.
class SegmentManager {
  public:
    // The committed register holds `committed` (meta.json's segments), each entry with a
    // copy of the cursor; the uncommitted register starts empty.
    static SegmentManager from_segments(std::span<const SegmentMeta> committed,
                                        const DeleteCursor& delete_cursor) {
        return SegmentManager(committed, delete_cursor);
    }

    // A worker's finished segment; replaces an uncommitted entry of the same id.
    void add_segment(SegmentEntry entry) const;
    // The given entries become the committed set; the uncommitted register is emptied.
    void commit(std::vector<SegmentEntry> entries) const;
    // Uncommitted entries first, then committed ones.
    std::vector<SegmentEntry> segment_entries() const;
    // (committed, uncommitted): the metas of each register's entries not in `in_merge`.
    std::pair<std::vector<SegmentMeta>, std::vector<SegmentMeta>> get_mergeable_segments(
        const std::unordered_set<SegmentId>& in_merge) const;
    // Copies of the entries of `ids`, in that order, all taken from the same register;
    // InvalidArgument when they are not all in one register. Marks nothing.
    Result<std::vector<SegmentEntry>> start_merge(std::span<const SegmentId> ids) const;
    // Replaces the merged segments by the result in the register that holds them all. When
    // neither does (after a rollback, say) the result is dropped: InvalidArgument.
    Result<RegisterKind> end_merge(std::span<const SegmentId> merged_ids,
                                   SegmentEntry result) const;
    // Drops the committed segments without a live document, then lists the committed metas.
    std::vector<SegmentMeta> committed_segment_metas() const;

  private:
    struct Registers {
        SegmentRegister uncommitted;
        SegmentRegister committed;
    };

    SegmentManager(std::span<const SegmentMeta> committed, const DeleteCursor& delete_cursor);

    mutable RwLock<Registers> registers_;
};

}  // namespace quarrix
