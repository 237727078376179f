// A searcher: one consistent read-only view of an index (the segment readers of one reload
// and a document store reader per segment) that runs queries through a collector, fetches
// stored documents and counts documents.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/collector/collector.h"
#include "engine/common/panic.h"
#include "engine/core/error.h"
#include "engine/core/executor.h"
#include "engine/core/index.h"
#include "engine/core/segment_id.h"
#include "engine/core/segment_reader.h"
#include "engine/query/doc_address.h"
#include "engine/query/query.h"
#include "engine/schema/document.h"
#include "engine/schema/schema.h"
#include "engine/schema/term.h"
#include "engine/store/reader.h"

namespace quarrix {

// The identity of one reload's segments: each segment's id with its delete opstamp (none
// without deletes), and the reload's number.
class SearcherGeneration {
  public:
    static SearcherGeneration from_segment_readers(const std::vector<SegmentReader>& readers,
                                                   uint64_t generation_id);

    uint64_t generation_id() const { return generation_id_; }
    const std::map<SegmentId, std::optional<Opstamp>>& segments() const { return segments_; }

  private:
    SearcherGeneration(std::map<SegmentId, std::optional<Opstamp>> segments, uint64_t generation_id)
        : segments_(std::move(segments)), generation_id_(generation_id) {}

    std::map<SegmentId, std::optional<Opstamp>> segments_;
    uint64_t generation_id_;
};

// Immutable once built; may be used by several threads at once. Its store readers are its own
// (their block caches are not shared with other searchers of the same generation).
class Searcher {
  public:
    // Opens a store reader per segment; the first failure is an IoError.
    static Result<Searcher> create(Schema schema,
                                   Index index,
                                   std::vector<SegmentReader> segment_readers,
                                   std::shared_ptr<const SearcherGeneration> generation);
    // The same, taking over the store reader (and so its block cache) given for a segment
    // instead of opening one; `reused` has one place per segment reader.
    static Result<Searcher> create_reusing(Schema schema,
                                           Index index,
                                           std::vector<SegmentReader> segment_readers,
                                           std::shared_ptr<const SearcherGeneration> generation,
                                           std::vector<std::optional<StoreReader>> reused);

    const Schema& schema() const { return schema_; }
    const Index& index() const { return index_; }
    const std::vector<SegmentReader>& segment_readers() const { return segment_readers_; }
    // `segment_ord` must be below the segment count.
    const SegmentReader& segment_reader(uint32_t segment_ord) const;
    const std::vector<StoreReader>& store_readers() const { return store_readers_; }
    const SearcherGeneration& generation() const { return *generation_; }
    const std::shared_ptr<const SearcherGeneration>& generation_handle() const {
        return generation_;
    }

    // The stored document; the address must come from this searcher.
    Result<Document> doc(DocAddress address) const;
    // The documents not deleted, over every segment.
    uint64_t num_docs() const;
    // The term's document frequency over every segment, deleted documents included.
    Result<uint64_t> doc_freq(const Term& term) const;

    // Builds the weight once, collects each segment through `executor` and merges the
    // segments' results in segment order. On one thread a collector that offers
    // collect_segments_in_order is given every segment in one call instead.
    template <Collector C>
    Result<typename C::Output> search_with_executor(const Query& query,
                                                    const C& collector,
                                                    const Executor& executor) const;
    // Through the index's own executor.
    template <Collector C>
    Result<typename C::Output> search(const Query& query, const C& collector) const {
        return search_with_executor(query, collector, index_.search_executor());
    }

  private:
    Searcher(Schema schema,
             Index index,
             std::vector<SegmentReader> segment_readers,
             std::vector<StoreReader> store_readers,
             std::shared_ptr<const SearcherGeneration> generation)
        : schema_(std::move(schema)),
          index_(std::move(index)),
          segment_readers_(std::move(segment_readers)),
          store_readers_(std::move(store_readers)),
          generation_(std::move(generation)) {}

    Schema schema_;
    Index index_;
    std::vector<SegmentReader> segment_readers_;
    std::vector<StoreReader> store_readers_;
    std::shared_ptr<const SearcherGeneration> generation_;
};

template <Collector C>
Result<typename C::Output> Searcher::search_with_executor(const Query& query,
                                                          const C& collector,
                                                          const Executor& executor) const {
    const std::unique_ptr<Weight> weight =
        QX_TRY(query.weight(*this, collector.requires_scoring()));
    // On one thread the segments go by in order anyway, and a collector that can carry what
    // it learnt from one segment into the next is given them all at once.
    if constexpr (requires(std::span<const SegmentReader> readers) {
                      {
                          collector.collect_segments_in_order(*weight, readers)
                          } -> std::same_as<Result<typename C::Output>>;
                  }) {
        if (executor.is_single_thread()) {
            return collector.collect_segments_in_order(*weight, segment_readers_);
        }
    }
    using SegmentItem = std::pair<uint32_t, const SegmentReader*>;
    std::vector<SegmentItem> segments;
    segments.reserve(segment_readers_.size());
    for (size_t i = 0; i < segment_readers_.size(); ++i) {
        segments.emplace_back(static_cast<uint32_t>(i), &segment_readers_[i]);
    }
    std::vector<typename C::Fruit> fruits = QX_TRY(executor.template map<typename C::Fruit>(
        [&](const SegmentItem& segment) {
            return collector.collect_segment(*weight, segment.first, *segment.second);
        },
        std::move(segments)));
    return collector.merge_fruits(std::move(fruits));
}

}  // namespace quarrix
