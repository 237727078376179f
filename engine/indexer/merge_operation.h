// Merges that are running: each names the segments it merges, which stay "in merge" exactly
// while some handle on the operation is alive.
#pragma once

#include <memory>
#include <vector>

#include "engine/common/sync.h"
#include "engine/core/segment_id.h"
#include "engine/core/segment_meta.h"

namespace quarrix {

struct InnerMergeOperation {
    // Deletes up to this stamp are applied to the merged segments.
    Opstamp target_opstamp = 0;
    std::vector<SegmentId> segment_ids;
};

class MergeOperationRegistry;

// Copies share one registration, which ends with the last copy.
class MergeOperation {
  public:
    Opstamp target_opstamp() const { return inner_->target_opstamp; }
    const std::vector<SegmentId>& segment_ids() const { return inner_->segment_ids; }

  private:
    friend class MergeOperationRegistry;
    explicit MergeOperation(std::shared_ptr<const InnerMergeOperation> inner)
        : inner_(std::move(inner)) {}

    std::shared_ptr<const InnerMergeOperation> inner_;
};

// Copies share the registry.
class MergeOperationRegistry {
  public:
    MergeOperationRegistry();

    MergeOperation track(InnerMergeOperation operation) const;
    // Every operation with a live handle.
    std::vector<MergeOperation> list() const;

  private:
    using Entries = Mutex<std::vector<std::weak_ptr<const InnerMergeOperation>>>;
    std::shared_ptr<Entries> entries_;
};

}  // namespace quarrix
