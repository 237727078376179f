// The fast-field step of a merge: every fast-field column of the new segment, read document by
// document from the merged segments in the merge's document order. Facet columns are term
// ordinals and are renumbered with the mapping the postings step built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/fastfield/column.h"
#include "engine/fastfield/multivalue_reader.h"
#include "engine/fastfield/serializer.h"
#include "engine/fastfield/writer_types.h"
#include "engine/indexer/merge_doc_id_mapping.h"
#include "engine/schema/schema.h"

namespace quarrix {

// For one facet field: per segment ordinal, the new term ordinal of each of the segment's old
// term ordinals. Slots of terms the merge drops (all their documents deleted) stay 0.
class TermOrdinalMapping {
  public:
    // One list per segment, as long as its term count for the field.
    explicit TermOrdinalMapping(std::span<const uint64_t> term_counts);

    // Both ordinals must fit the segment's list, or the thread stops.
    void register_from_to(uint32_t segment_ord, TermOrdinal from, TermOrdinal to);
    std::span<const TermOrdinal> get_segment(uint32_t segment_ord) const {
        return new_ordinals_.at(segment_ord);
    }
    // The largest new ordinal of any segment; 0 when there is none.
    TermOrdinal max_term_ord() const;

  private:
    std::vector<std::vector<TermOrdinal>> new_ordinals_;
};

using TermOrdinalMappings = std::unordered_map<Field, TermOrdinalMapping>;

// The smallest and largest value of one segment's single-value column: none for a segment
// without documents; over the alive documents only when some are deleted (none when none is
// alive); otherwise the bounds the column reports, without reading a value.
std::optional<std::pair<uint64_t, uint64_t>> compute_min_max_val(
    const DynamicFastFieldReader<uint64_t>& column, const MergeSegment& segment);

// Random access to a merged multi-valued column: position p is the value of the new
// document whose offsets range holds it. Borrows its arguments.
class SortedDocIdMultiValueAccessProvider final : public FastFieldDataAccess {
  public:
    SortedDocIdMultiValueAccessProvider(
        const MergeDocIdMapping& mapping,
        std::span<const MultiValuedFastFieldReader<uint64_t>> readers,
        std::span<const uint64_t> offsets)
        : mapping_(mapping), readers_(readers), offsets_(offsets) {}

    // A position at or beyond the last offset stops the thread with "pos is out of bounds".
    uint64_t get_val(uint64_t position) const override;

  private:
    const MergeDocIdMapping& mapping_;
    std::span<const MultiValuedFastFieldReader<uint64_t>> readers_;
    std::span<const uint64_t> offsets_;
};

// Writes every fast field of the schema, in field-id order, through the new segment's
// serializer: single-valued columns, multi-valued and facet columns (offsets at idx 0, values
// at idx 1) and bytes columns. Each facet field's mapping is taken out of
// `term_ordinal_mappings`. A segment lacking a column the schema asks for stops the thread
// (the segments and the schema disagree); read and write failures are returned.
Result<void> write_merged_fast_fields(const Schema& schema,
                                      std::span<const MergeSegment> segments,
                                      const MergeDocIdMapping& mapping,
                                      TermOrdinalMappings& term_ordinal_mappings,
                                      CompositeFastFieldSerializer& serializer);

}  // namespace quarrix
