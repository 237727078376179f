// Turns delete operations into cleared bits of a segment's alive documents: in memory for a
// segment a worker has just written, and on disk (a new .del file) for a known segment brought
// up to a commit's stamp.
#pragma once

#include <optional>
#include <span>

#include "engine/common/bitset.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/core/index.h"
#include "engine/core/segment_reader.h"
#include "engine/indexer/delete_queue.h"
#include "engine/indexer/segment_entry.h"

namespace quarrix {

// The stamps of a new segment's documents by id; absent, every document counts as older
// than every delete.
using DocToOpstampMapping = std::optional<std::span<const Opstamp>>;

// Applies the operations under the cursor up to `target` (inclusive) and leaves the cursor on
// the first later one. True when some document matched, even one already deleted. A term
// too short to name a field and type, or naming a field outside the schema, matches nothing.
Result<bool> compute_deleted_bitset(BitSet& alive_bitset,
                                    const SegmentReader& segment_reader,
                                    DeleteCursor& delete_cursor,
                                    const DocToOpstampMapping& doc_opstamps,
                                    Opstamp target);

// The deletes a worker's new segment must show at once: those stamped before its last
// document. None when nothing may have changed; nothing is written.
Result<std::optional<BitSet>> apply_deletes(const Segment& segment,
                                            DeleteCursor& delete_cursor,
                                            std::span<const Opstamp> doc_opstamps);

// Brings the entry's segment up to `target`, writing a new .del file when more documents are
// deleted than before, and gives the entry the resulting description.
Result<void> advance_deletes(const Segment& segment, SegmentEntry& entry, Opstamp target);

}  // namespace quarrix
