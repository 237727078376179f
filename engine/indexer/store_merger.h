// The document-store step of a merge: the alive documents of the merged segments written to
// the new segment's store in the merge's document order, whole stores stacked block by block
// where that keeps blocks large.
#pragma once

#include <cstddef>
#include <span>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/indexer/merge_doc_id_mapping.h"
#include "engine/store/writer.h"

namespace quarrix {

// A segment's store is stacked (its compressed blocks copied as they are) only when it has at
// least this many blocks: stacking small stores would pile up small blocks merge after merge.
inline constexpr size_t MIN_BLOCKS_TO_STACK = 6;

// In a stacked order, each segment's store is stacked whole when the segment lost no document,
// has MIN_BLOCKS_TO_STACK blocks or more and shares the writer's compressor; otherwise its
// alive documents are copied one by one. In another order every document is copied, in new-id
// order. A store that cannot be opened is IoError; one that holds fewer alive documents than
// the order asks of it is DataCorruption "unexpected missing document in docstore on merge,
// doc id {}".
Result<void> write_merged_store(std::span<const MergeSegment> segments,
                                const MergeDocIdMapping& mapping,
                                StoreWriter& writer);

}  // namespace quarrix
