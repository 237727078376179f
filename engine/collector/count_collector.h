// The count collector: how many alive documents match, without scores or addresses.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/common/result.h"
#include "engine/query/weight.h"

namespace quarrix {

class SegmentReader;

// Stateless; one collector may serve every segment of a search at once.
class Count {
  public:
    using Fruit = uint64_t;
    using Output = uint64_t;

    bool requires_scoring() const { return false; }
    // The weight's own count, which may skip scoring and deleted documents in bulk.
    Result<Fruit> collect_segment(const Weight& weight,
                                  uint32_t segment_ord,
                                  const SegmentReader& reader) const;
    Result<Output> merge_fruits(std::vector<Fruit> fruits) const;
};

}  // namespace quarrix
