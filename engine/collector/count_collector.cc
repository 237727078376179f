/*
 * Adds up the counts the weight gives per segment; a failed count becomes that segment's result.
 */
#include "engine/collector/count_collector.h"

#include <numeric>

namespace quarrix {

Result<uint64_t> Count::collect_segment(const Weight& weight,
                                        uint32_t /*segment_ord*/,
                                        const SegmentReader& reader) const {
    return static_cast<uint64_t>(QX_TRY(weight.count(reader)));
}

Result<uint64_t> Count::merge_fruits(std::vector<uint64_t> fruits) const {
    // The 64-bit zero fixes the sum's type and is the answer without segments.
    return std::accumulate(fruits.begin(), fruits.end(), uint64_t{0});
}

}  // namespace quarrix
