// A set of segment entries keyed by segment id: the committed or the uncommitted segments of
// the segment updater. Lists drawn from a register come in no particular order.
#pragma once

#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/segment_meta.h"
#include "engine/indexer/delete_queue.h"
#include "engine/indexer/segment_entry.h"

namespace quarrix {

class SegmentRegister {
  public:
    SegmentRegister() = default;
    // One entry per meta, without alive bitset, each with its own copy of the cursor; a later
    // meta with the same id replaces an earlier one.
    SegmentRegister(std::span<const SegmentMeta> metas, const DeleteCursor& delete_cursor);

    // Replaces any entry stored under the same id.
    void add_segment_entry(SegmentEntry entry);
    // An absent id is ignored.
    void remove_segment(const SegmentId& id);
    void clear();

    std::optional<SegmentEntry> get(const SegmentId& id) const;
    // True for an empty list.
    bool contains_all(std::span<const SegmentId> ids) const;

    std::vector<SegmentEntry> segment_entries() const;
    std::vector<SegmentMeta> segment_metas() const;
    std::vector<SegmentId> segment_ids() const;
    // The metas of the entries whose id is not in `excluded`.
    std::vector<SegmentMeta> get_mergeable_segments(
        const std::unordered_set<SegmentId>& excluded) const;

  private:
    std::unordered_map<SegmentId, SegmentEntry> entries_;
};

}  // namespace quarrix
