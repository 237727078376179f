// The postings step of a merge: for every indexed field, the terms of all merged segments
// walked together in key order, each written once with the postings and positions of its
// alive documents under their new ids.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/core/segment_reader.h"
#include "engine/fieldnorm/fieldnorm_readers.h"
#include "engine/indexer/fast_field_merger.h"
#include "engine/indexer/merge_doc_id_mapping.h"
#include "engine/postings/serializer.h"
#include "engine/schema/schema.h"

namespace quarrix {

// Turns a document's positions into the gaps the postings store: the first position, then
// each one minus the one before (32-bit wrapping). One list reused for every document.
class DeltaComputer {
  public:
    DeltaComputer() : buffer_(512, 0) {}

    // Valid until the next call; the list grows to the longest input and never shrinks.
    std::span<const uint32_t> compute_delta(std::span<const uint32_t> positions);

  private:
    std::vector<uint32_t> buffer_;
};

// The field's token count in the merged segment, for BM25: exact for segments without
// deletes; for the others estimated from the field norms of their alive documents, or, when
// they keep none for the field, their count scaled by the alive fraction.
Result<uint64_t> merged_total_num_tokens(Field field, std::span<const SegmentReader> readers);

// Writes every indexed field of the schema, in field-id order. A term whose documents were
// all deleted is not written. `new_fieldnorms` are the merged segment's own, already written.
// Returns, for every facet field, how the segments' term ordinals map to the new ones.
Result<TermOrdinalMappings> write_merged_postings(const Schema& schema,
                                                  std::span<const SegmentReader> readers,
                                                  const MergeDocIdMapping& mapping,
                                                  const FieldNormReaders& new_fieldnorms,
                                                  InvertedIndexSerializer& serializer);

}  // namespace quarrix
