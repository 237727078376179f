// What a searcher asks of a collector: one result per segment, then their merge.
#pragma once

#include <concepts>
#include <cstdint>
#include <vector>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/query/weight.h"

namespace quarrix {

class SegmentReader;

// A collector serves every segment of a search, from several threads when the executor has a
// pool, so its operations are const.
template <class C>
concept Collector = requires(const C& collector,
                             const Weight& weight,
                             uint32_t segment_ord,
                             const SegmentReader& reader,
                             std::vector<typename C::Fruit> fruits) {
    typename C::Fruit;
    typename C::Output;
    { collector.requires_scoring() } -> std::same_as<bool>;
    {
        collector.collect_segment(weight, segment_ord, reader)
        } -> std::same_as<Result<typename C::Fruit>>;
    { collector.merge_fruits(std::move(fruits)) } -> std::same_as<Result<typename C::Output>>;
};

}  // namespace quarrix
