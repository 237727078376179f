// What decides which segments are merged together.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/core/segment_id.h"
#include "engine/core/segment_meta.h"

namespace quarrix {

// Segments to be merged together into one.
struct MergeCandidate {
    std::vector<SegmentId> segment_ids;

    friend bool operator==(const MergeCandidate&, const MergeCandidate&) = default;
};

// Shared by handle (std::shared_ptr) between the segment updater and whoever configured it;
// called from the segment updater's thread.
class MergePolicy {
  public:
    MergePolicy() = default;
    MergePolicy(const MergePolicy&) = delete;
    MergePolicy& operator=(const MergePolicy&) = delete;
    virtual ~MergePolicy() = default;

    virtual std::string debug() const = 0;
    // Reads the descriptions and changes nothing; the segments passed are never in a merge.
    virtual std::vector<MergeCandidate> compute_merge_candidates(
        std::span<const SegmentMeta> segments) const = 0;
};

}  // namespace quarrix
