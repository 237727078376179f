// The engine's merge policy: segments sorted by size are cut into levels whose sizes lie
// within a fixed factor of each other on a log scale, and a level is merged once it holds
// enough segments, or one of its segments has too many deleted documents.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/indexer/merge_policy.h"

namespace quarrix {

class LogMergePolicy final : public MergePolicy {
  public:
    LogMergePolicy() = default;

    // "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000, … }".
    std::string debug() const override;
    std::vector<MergeCandidate> compute_merge_candidates(
        std::span<const SegmentMeta> segments) const override;

    // A level with at least this many segments is merged.
    void set_min_num_segments(uint64_t value) { min_num_segments_ = value; }
    // Segments with more live documents are never merged. Compared on its low 32 bits.
    void set_max_docs_before_merge(uint64_t value) { max_docs_before_merge_ = value; }
    // Smaller live-document counts count as this one when levels are formed, so that all the
    // small segments share one level.
    void set_min_layer_size(uint32_t value) { min_layer_size_ = value; }
    // The width of a level, in powers of two of the live-document count.
    void set_level_log_size(double value) { level_log_size_ = value; }
    // A level holding a segment whose deleted share exceeds this is merged whatever its size.
    void set_del_docs_ratio_before_merge(float value) { del_docs_ratio_before_merge_ = value; }

  private:
    uint64_t min_num_segments_ = 8;
    uint64_t max_docs_before_merge_ = 10'000'000;
    uint32_t min_layer_size_ = 10'000;
    double level_log_size_ = 0.75;
    float del_docs_ratio_before_merge_ = 1.0f;
};

}  // namespace quarrix
