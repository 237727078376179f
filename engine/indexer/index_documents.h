// One round of an indexing worker: a new segment built from the waiting batches, written,
// given the deletes that arrived meanwhile and handed to the segment updater.
#pragma once

#include <cstddef>

#include "engine/common/result.h"
#include "engine/core/index.h"
#include "engine/indexer/delete_queue.h"
#include "engine/indexer/index_writer_status.h"
#include "engine/indexer/segment_updater.h"

namespace quarrix {

// Takes batches until the writer's memory use comes within 1,000,000 bytes of `memory_budget`
// (checked after whole batches) or the channel ends; at least one batch must be waiting.
// Returns once the updater has recorded the segment, or at once without writing anything when
// the updater was killed.
Result<void> index_documents(size_t memory_budget,
                             Segment segment,
                             AddBatchIterator& batches,
                             const SegmentUpdater& updater,
                             DeleteCursor delete_cursor);

}  // namespace quarrix
