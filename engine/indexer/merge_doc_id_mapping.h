// The document order of a merged segment: which old document of which merged segment each new
// id stands for. Segments are stacked one after another, unless the index is sorted by a fast
// field and their sort values overlap; then their documents are merged by sort value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/common/bitset.h"
#include "engine/common/owned_bytes.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/core/index_meta.h"
#include "engine/fastfield/fast_field_readers.h"
#include "engine/schema/schema.h"

namespace quarrix {

// One document of a merge: its id in its old segment and that segment's ordinal (the
// position of the segment in the merge's list).
struct MergedDoc {
    DocId doc_id = 0;
    uint32_t segment_ord = 0;

    friend bool operator==(const MergedDoc&, const MergedDoc&) = default;
};

// What the document order, the fast-field step and the store step of a merge read of one
// merged segment: a view of its segment reader, cheap to copy. The fast fields are borrowed.
struct MergeSegment {
    uint32_t max_doc = 0;
    uint32_t num_docs = 0;
    // Present when some document is not alive: a set bit is an alive document, and max_value
    // is max_doc.
    std::optional<ReadOnlyBitSet> alive;
    const FastFieldReaders* fast_fields = nullptr;
    // The `.store` file without its footer.
    FileSlice store_file = FileSlice::empty();
    // The `.fast` file's name, for the error that reports it damaged.
    std::string fast_fields_file;

    bool is_alive(DocId doc) const { return !alive || alive->contains(doc); }
    // Calls f(doc) for every alive document, in increasing id order.
    template <class F>
    void for_each_alive_doc(F&& f) const {
        if (alive) {
            alive->for_each(f);
            return;
        }
        for (DocId doc = 0; doc < max_doc; ++doc) {
            f(doc);
        }
    }
};

// Immutable once built.
class MergeDocIdMapping {
  public:
    // The slot of a dropped (deleted) document in an old-to-new table.
    static constexpr DocId NO_NEW_DOC = std::numeric_limits<DocId>::max();

    // Entry n is the document that gets new id n. `trivial`: the entries are the segments'
    // alive documents stacked in segment order.
    MergeDocIdMapping(std::vector<MergedDoc> entries, bool trivial)
        : entries_(std::move(entries)), trivial_(trivial) {}

    std::span<const MergedDoc> entries() const { return entries_; }
    const MergedDoc& entry(DocId new_doc) const { return entries_.at(new_doc); }
    size_t len() const { return entries_.size(); }
    bool is_trivial() const { return trivial_; }

    // Per segment ordinal, one slot per old document (`max_docs[s]` of them): the new id of
    // the document, or NO_NEW_DOC for one the merge drops. An entry naming a segment or a
    // document outside `max_docs` stops the thread.
    std::vector<std::vector<DocId>> old_to_new(std::span<const uint32_t> max_docs) const;

  private:
    std::vector<MergedDoc> entries_;
    bool trivial_;
};

// The alive documents of segment 0 in increasing id, then those of segment 1, and so on;
// trivial.
MergeDocIdMapping get_doc_id_from_concatenated_data(std::span<const MergeSegment> segments);

// The sort field's column (sub-file 0 of the field, read as u64 whatever the field's type)
// of every segment, in segment order. InvalidArgument "field to sort index by not found:
// {:?}" for a name the schema lacks; the fast-field readers' error for a column that cannot
// be opened.
Result<std::vector<DynamicFastFieldReader<uint64_t>>> get_reader_with_sort_field_accessor(
    const Schema& schema,
    const IndexSortByField& sort_by_field,
    std::span<const MergeSegment> segments);

// The order in which a sorted index merges its segments: segment positions stably sorted by
// each column's minimum, ascending for Asc and descending for Desc. A minimum covers deleted
// documents too.
std::vector<size_t> order_by_min_sort_value(
    std::span<const DynamicFastFieldReader<uint64_t>> columns, Order order);

// True when every segment's sort values lie wholly on the sorted side of the next segment's
// (Asc: max ≤ next min; Desc: min ≥ next max), so stacking them gives the sorted order. Always
// true for zero or one segment. Deleted documents count in a segment's range.
bool is_disjunct_and_sorted_on_sort_property(
    std::span<const DynamicFastFieldReader<uint64_t>> columns, Order order);

// The alive documents of all segments merged by sort value through a binary heap of one
// stream per segment; not trivial. Within one segment old ids stay increasing. Between equal
// values the stream the heap holds on top wins, which is not always the lower segment.
// `columns[s]` is segment s's sort column.
MergeDocIdMapping generate_doc_id_mapping(std::span<const MergeSegment> segments,
                                          std::span<const DynamicFastFieldReader<uint64_t>> columns,
                                          Order order);

// The merge's order: stacked without a sort field or when the sorted segments are disjoint
// and in order, merged by sort value otherwise. Fails as get_reader_with_sort_field_accessor does.
Result<MergeDocIdMapping> merge_doc_id_mapping(const Schema& schema,
                                               const std::optional<IndexSortByField>& sort_by_field,
                                               std::span<const MergeSegment> segments);

}  // namespace quarrix
