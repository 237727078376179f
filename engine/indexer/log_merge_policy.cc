/*
 * Chooses merges in three steps: drop the segments over the document limit and sort the rest, cut
 * the sorted list into levels, then propose each level that has enough segments or enough deletes.
 * Filtering and levels go by live documents, while the sort goes by max_doc. A call only reads the
 * policy's settings and leaves them unchanged.
 */
#include "engine/indexer/log_merge_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"

namespace quarrix {

namespace {

float deleted_share(const SegmentMeta& segment) {
    // Avoids 0 / 0 for an empty segment.
    if (segment.max_doc() == 0) {
        return 0.0f;
    }
    return static_cast<float>(segment.num_deleted_docs()) / static_cast<float>(segment.max_doc());
}

}  // namespace

std::string LogMergePolicy::debug() const {
    return fmt::format(
        "LogMergePolicy {{ min_num_segments: {}, max_docs_before_merge: {}, min_layer_size: {}, "
        "level_log_size: {}, del_docs_ratio_before_merge: {} }}",
        min_num_segments_, max_docs_before_merge_, min_layer_size_, debug_f64(level_log_size_),
        debug_f32(del_docs_ratio_before_merge_));
}

std::vector<MergeCandidate> LogMergePolicy::compute_merge_candidates(
    std::span<const SegmentMeta> segments) const {
    const auto max_docs = static_cast<uint32_t>(max_docs_before_merge_);
    std::vector<SegmentMeta> sorted;
    for (const SegmentMeta& segment : segments) {
        if (segment.num_docs() <= max_docs) {
            sorted.push_back(segment);
        }
    }
    if (sorted.empty()) {
        return {};
    }
    // By max_doc, not by live documents: a segment with many deletes can then follow a
    // smaller one and still join its level.
    std::ranges::stable_sort(sorted, std::ranges::greater{}, &SegmentMeta::max_doc);

    // Points into `sorted`, which must not change from here on.
    std::vector<std::vector<const SegmentMeta*>> levels;
    double current_key = std::numeric_limits<double>::max();
    for (const SegmentMeta& segment : sorted) {
        const uint32_t size = std::max(segment.num_docs(), min_layer_size_);
        const double log_size = std::log2(static_cast<double>(size));
        // The key stays at the level's first size, so a level cannot drift downwards: after 80,000
        // (16.29), 50,000 (15.61) still fits, but 40,000 (15.29) is below 15.54 and opens the next
        // level.
        if (levels.empty() || log_size < current_key - level_log_size_) {
            current_key = log_size;
            levels.emplace_back();
        }
        levels.back().push_back(&segment);
    }

    std::vector<MergeCandidate> candidates;
    for (const auto& level : levels) {
        const bool has_many_deletes = std::ranges::any_of(level, [&](const SegmentMeta* segment) {
            return deleted_share(*segment) > del_docs_ratio_before_merge_;
        });
        // With many deletes even a level of one segment becomes a candidate.
        if (level.size() < min_num_segments_ && !has_many_deletes) {
            continue;
        }
        MergeCandidate candidate;
        for (const SegmentMeta* segment : level) {
            candidate.segment_ids.push_back(segment->id());
        }
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

}  // namespace quarrix
