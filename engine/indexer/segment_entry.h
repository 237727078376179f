// The segment updater's record of one segment: its description, the deletes applied to it in
// memory and how far into the delete log it has got.
#pragma once

#include <optional>
#include <utility>

#include "engine/common/bitset.h"
#include "engine/core/segment_meta.h"
#include "engine/indexer/delete_queue.h"

namespace quarrix {

// Copies share the registered description, copy the cursor (the copies then move on their
// own) and copy the bitset's words.
class SegmentEntry {
  public:
    // `alive_bitset` (set bit = alive) is present only when deletes were applied in memory to
    // a freshly written segment; the cursor stands after the last delete the entry reflects.
    SegmentEntry(SegmentMeta meta, std::optional<BitSet> alive_bitset, DeleteCursor delete_cursor)
        : meta_(std::move(meta)),
          alive_bitset_(std::move(alive_bitset)),
          delete_cursor_(std::move(delete_cursor)) {}

    const SegmentMeta& meta() const { return meta_; }
    void set_meta(SegmentMeta meta) { meta_ = std::move(meta); }
    const std::optional<BitSet>& alive_bitset() const { return alive_bitset_; }
    DeleteCursor& delete_cursor() { return delete_cursor_; }
    const SegmentId& segment_id() const { return meta_.id(); }

  private:
    SegmentMeta meta_;
    std::optional<BitSet> alive_bitset_;
    DeleteCursor delete_cursor_;
};

}  // namespace quarrix
