// Merges several segments of one index into one new segment: field norms, postings with their
// term dictionaries, fast fields and the document store, without the deleted documents, the
// others renumbered densely (in sort-field order for a sorted index).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/alive_bitset.h"
#include "engine/core/error.h"
#include "engine/core/index.h"
#include "engine/core/index_meta.h"
#include "engine/core/segment_reader.h"
#include "engine/indexer/merge_doc_id_mapping.h"
#include "engine/indexer/segment_serializer.h"
#include "engine/schema/schema.h"

namespace quarrix {

// A merged segment must hold fewer documents than this (2^31): document ids are below
// TERMINATED_DOC.
inline constexpr uint64_t MAX_DOC_LIMIT = uint64_t{1} << 31;

// The number of documents of a segment merged from segments with these alive counts, summed
// in 64 bits so that no sum wraps. InvalidArgument "The segment resulting from this merge
// would have {} docs,which exceeds the limit {}." from MAX_DOC_LIMIT on.
Result<uint32_t> merged_doc_count(std::span<const uint32_t> num_docs);

// Lives for one merge, on the merge thread that runs it: opened, written once, dropped. It
// owns its readers; the merged segments' files are immutable, so it takes no lock.
class IndexMerger {
  public:
    // open_with_custom_alive_set without extra alive sets.
    static Result<IndexMerger> open(Schema schema,
                                    IndexSettings settings,
                                    std::span<const Segment> segments);
    // `alive_sets[i]` further narrows the alive documents of `segments[i]`; one entry (or
    // none) per segment, InvalidArgument for lists of different lengths. Segments whose
    // metadata counts no alive document are left out. The first reader error is returned; a
    // sort field the schema lacks is InvalidArgument "field to sort index by not found: {:?}";
    // too many documents fail as merged_doc_count says.
    static Result<IndexMerger> open_with_custom_alive_set(
        Schema schema,
        IndexSettings settings,
        std::span<const Segment> segments,
        std::vector<std::optional<AliveBitSet>> alive_sets);

    // Writes the new segment through `serializer` (opened for a merge) and closes it; returns
    // the number of documents, max_doc(). On failure the serializer is dropped unclosed.
    Result<uint32_t> write(SegmentSerializer serializer) &&;

    uint32_t max_doc() const { return max_doc_; }
    // In merge order: a reader's position is its segment ordinal.
    const std::vector<SegmentReader>& readers() const { return readers_; }

  private:
    IndexMerger(Schema schema,
                IndexSettings settings,
                std::vector<SegmentReader> readers,
                uint32_t max_doc)
        : schema_(std::move(schema)),
          settings_(std::move(settings)),
          readers_(std::move(readers)),
          max_doc_(max_doc) {}

    // What the document order, fast-field and store steps read of each reader.
    std::vector<MergeSegment> segment_views() const;

    Schema schema_;
    IndexSettings settings_;
    std::vector<SegmentReader> readers_;
    uint32_t max_doc_;
};

}  // namespace quarrix
