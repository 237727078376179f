/*
 * Decides which old document each new id of a merged segment stands for. Without a sort field the
 * segments are stacked; with one, each segment's sort column is opened and neighbouring value
 * ranges are compared, so that only overlapping ranges pay for the heap merge. Columns and
 * segments are matched by position throughout, and that position is the ordinal written into the
 * result, so both lists must keep one order. The finished mapping can then be inverted into
 * per-segment tables.
 */
#include "engine/indexer/merge_doc_id_mapping.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/panic.h"

namespace quarrix {

namespace {

size_t total_num_docs(std::span<const MergeSegment> segments) {
    size_t total = 0;
    for (const MergeSegment& segment : segments) {
        total += segment.num_docs;
    }
    return total;
}

// One segment's alive documents in increasing id, its head's sort value read once.
struct SortedStream {
    // Both pointers borrow from the caller's spans, which must outlive the heap holding this
    // stream.
    const MergeSegment* segment;
    const DynamicFastFieldReader<uint64_t>* column;
    uint32_t segment_ord;
    DocId head = 0;
    uint64_t head_value = 0;

    // Moves the head to the first alive document at or after `from`; false when none is left.
    bool seek_alive(DocId from) {
        // When nothing is found, head and head_value keep their old values, so a false return
        // means the stream must be dropped.
        for (DocId doc = from; doc < segment->max_doc; ++doc) {
            if (segment->is_alive(doc)) {
                head = doc;
                head_value = column->column().get_u64(doc);
                return true;
            }
        }
        return false;
    }
};

// The heap of the k-way merge. Its exact shape decides which stream wins a tie, so it is
// built and sifted in one fixed way rather than through std::priority_queue, whose layout is
// the library's to choose.
class StreamHeap {
  public:
    StreamHeap(std::vector<SortedStream> streams, Order order)
        : streams_(std::move(streams)), order_(order) {
        // Sifts from the last parent down to the root: five streams give p = 1, then 0. With fewer
        // than two streams the loop does not run.
        for (size_t p = streams_.size() / 2; p-- > 0;) {
            sift_down(p);
        }
    }

    bool empty() const { return streams_.empty(); }
    const SortedStream& top() const { return streams_.front(); }

    // Advances the top stream; an exhausted one is replaced by the last stream of the array.
    void advance_top() {
        SortedStream& top = streams_.front();
        if (!top.seek_alive(top.head + 1)) {
            // If the top is also the last stream, this assigns it to itself and the pop empties
            // the heap; sift_down(0) then finds no child and touches nothing.
            top = streams_.back();
            streams_.pop_back();
        }
        sift_down(0);
    }

  private:
    // Equal values are never less.
    bool less(size_t a, size_t b) const {
        const uint64_t va = streams_[a].head_value;
        const uint64_t vb = streams_[b].head_value;
        return order_ == Order::Asc ? va < vb : va > vb;
    }

    void sift_down(size_t p) {
        const size_t n = streams_.size();
        size_t child = 2 * p + 1;
        while (child + 1 < n) {
            // The right child is taken only when strictly smaller, so the left one rises on a tie.
            if (less(child + 1, child)) {
                ++child;
            }
            // An equal child does not displace its parent, which keeps a stream on top through a
            // run of equal values.
            if (!less(child, p)) {
                return;
            }
            std::swap(streams_[p], streams_[child]);
            p = child;
            child = 2 * p + 1;
        }
        // A last parent may have a left child only, which the loop skips. With two streams, every
        // comparison happens here.
        if (child + 1 == n && less(child, p)) {
            std::swap(streams_[p], streams_[child]);
        }
    }

    std::vector<SortedStream> streams_;
    Order order_;
};

QuarrixError sort_field_not_found(const std::string& name) {
    return QuarrixError::invalid_argument(
        fmt::format("field to sort index by not found: {}", debug_str(name)));
}

}  // namespace

std::vector<std::vector<DocId>> MergeDocIdMapping::old_to_new(
    std::span<const uint32_t> max_docs) const {
    std::vector<std::vector<DocId>> table;
    table.reserve(max_docs.size());
    for (const uint32_t max_doc : max_docs) {
        // Slots start as dropped, so a document that no entry names needs no further handling.
        table.emplace_back(max_doc, NO_NEW_DOC);
    }
    for (size_t new_doc = 0; new_doc < entries_.size(); ++new_doc) {
        const MergedDoc& entry = entries_[new_doc];
        // The ordinal is tested first because the second test indexes the table with it.
        QX_CHECK(entry.segment_ord < table.size() && entry.doc_id < table[entry.segment_ord].size(),
                 "merge document order names a document outside its segments");
        // Entries (doc 0, segment 0), (2, 0), (0, 2), (1, 2) with max_docs 3, 0, 2 give {0,
        // NO_NEW_DOC, 1}, {}, {2, 3}.
        table[entry.segment_ord][entry.doc_id] = static_cast<DocId>(new_doc);
    }
    return table;
}

MergeDocIdMapping get_doc_id_from_concatenated_data(std::span<const MergeSegment> segments) {
    std::vector<MergedDoc> entries;
    entries.reserve(total_num_docs(segments));
    for (size_t ord = 0; ord < segments.size(); ++ord) {
        segments[ord].for_each_alive_doc([&](DocId doc) {
            entries.push_back(MergedDoc{doc, static_cast<uint32_t>(ord)});
        });
    }
    return MergeDocIdMapping(std::move(entries), true);
}

Result<std::vector<DynamicFastFieldReader<uint64_t>>> get_reader_with_sort_field_accessor(
    const Schema& schema,
    const IndexSortByField& sort_by_field,
    std::span<const MergeSegment> segments) {
    const std::optional<Field> field = schema.get_field(sort_by_field.field);
    if (!field) {
        return Err{sort_field_not_found(sort_by_field.field)};
    }
    std::vector<DynamicFastFieldReader<uint64_t>> columns;
    columns.reserve(segments.size());
    for (const MergeSegment& segment : segments) {
        // Only sorted merges get here; stacking never reads the fast fields.
        QX_CHECK(segment.fast_fields != nullptr, "merge segment without fast fields");
        columns.push_back(
            QX_TRY(segment.fast_fields->typed_fast_field_reader_with_idx<uint64_t>(*field, 0)));
    }
    return columns;
}

std::vector<size_t> order_by_min_sort_value(
    std::span<const DynamicFastFieldReader<uint64_t>> columns, Order order) {
    std::vector<size_t> positions(columns.size());
    std::iota(positions.begin(), positions.end(), size_t{0});
    const auto min_of = [&](size_t position) { return columns[position].min_value(); };
    // Desc compares the other way round rather than reversing an ascending result, which
    // would reverse the ties too.
    if (order == Order::Asc) {
        // Sorts positions, not columns: minimums 5, 1, 5, 3 give 1, 3, 0, 2 here and 0, 2, 3, 1
        // for Desc.
        std::ranges::stable_sort(positions, std::less<>{}, min_of);
    } else {
        std::ranges::stable_sort(positions, std::greater<>{}, min_of);
    }
    return positions;
}

bool is_disjunct_and_sorted_on_sort_property(
    std::span<const DynamicFastFieldReader<uint64_t>> columns, Order order) {
    // Comparing neighbours is enough, since the ranges chain. Only ranges are looked at: the order
    // inside each segment is taken as already sorted.
    for (size_t i = 1; i < columns.size(); ++i) {
        const DynamicFastFieldReader<uint64_t>& prev = columns[i - 1];
        const DynamicFastFieldReader<uint64_t>& next = columns[i];
        const bool in_order = order == Order::Asc ? prev.max_value() <= next.min_value()
                                                  : prev.min_value() >= next.max_value();
        if (!in_order) {
            return false;
        }
    }
    return true;
}

MergeDocIdMapping generate_doc_id_mapping(std::span<const MergeSegment> segments,
                                          std::span<const DynamicFastFieldReader<uint64_t>> columns,
                                          Order order) {
    QX_CHECK(segments.size() == columns.size(), "one sort column per merged segment");
    std::vector<SortedStream> streams;
    for (size_t ord = 0; ord < segments.size(); ++ord) {
        SortedStream stream{&segments[ord], &columns[ord], static_cast<uint32_t>(ord)};
        // A segment with no alive document has no valid head and stays out of the heap. The others
        // keep their original ordinal, whatever their place in the array.
        if (stream.seek_alive(0)) {
            streams.push_back(stream);
        }
    }
    std::vector<MergedDoc> entries;
    entries.reserve(total_num_docs(segments));
    StreamHeap heap(std::move(streams), order);
    // Ascending values 1, 3 and 2, 3: segment 0 yields 1 and moves to 3, so segment 1 rises with
    // 2. Its next value, 3, ties and stays on top, so segment 1 finishes before segment 0 yields
    // its 3.
    while (!heap.empty()) {
        entries.push_back(MergedDoc{heap.top().head, heap.top().segment_ord});
        heap.advance_top();
    }
    return MergeDocIdMapping(std::move(entries), false);
}

Result<MergeDocIdMapping> merge_doc_id_mapping(const Schema& schema,
                                               const std::optional<IndexSortByField>& sort_by_field,
                                               std::span<const MergeSegment> segments) {
    if (!sort_by_field) {
        return get_doc_id_from_concatenated_data(segments);
    }
    const auto columns =
        QX_TRY(get_reader_with_sort_field_accessor(schema, *sort_by_field, segments));
    // A deleted document can force the merge: values 1 and a deleted 8 beside 4 and 6 fail the
    // test as 8 > 4, though the alive values do not overlap.
    if (is_disjunct_and_sorted_on_sort_property(columns, sort_by_field->order)) {
        return get_doc_id_from_concatenated_data(segments);
    }
    return generate_doc_id_mapping(segments, columns, sort_by_field->order);
}

}  // namespace quarrix
