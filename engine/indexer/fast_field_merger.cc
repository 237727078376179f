/*
 * Writes the fast-field columns of a merged segment from the columns of its source segments.
 * write_merged_fast_fields goes through the schema and picks a writer for each field; the writer
 * opens the column in every segment, gathers its statistics and passes the values on in new-id
 * order. Multi-valued, facet and bytes fields take two steps: sub-file 0 gets the offsets, then
 * sub-file 1 the values they point into. All steps share one MergeDocIdMapping, whose entry for a
 * new document names the source segment and the old id there. Facet fields also need their term
 * ordinal mapping filled beforehand.
 */
#include "engine/indexer/fast_field_merger.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "engine/common/panic.h"
#include "engine/fastfield/fast_columns.h"
#include "engine/indexer/merge_step_timer.h"

namespace quarrix {

namespace {

// The first five texts go into the DataCorruption error for a segment that lacks the column; the
// last is the message of a panic in write_facet_column.
constexpr std::string_view MISSING_SINGLE =
    "Failed to find a reader for single fast field. This is a quarrix bug and it should never "
    "happen.";
constexpr std::string_view MISSING_MULTI_INDEX =
    "Failed to find index for multivalued field. This is a bug in quarrix, please report.";
constexpr std::string_view MISSING_MULTI_VALUES =
    "Failed to find multivalued fast field reader. This is a bug in quarrix. Please report.";
constexpr std::string_view MISSING_FACET_VALUES =
    "Could not find multivalued u64 fast value reader.";
constexpr std::string_view MISSING_BYTES =
    "Failed to find index for bytes field. This is a bug in quarrix, please report.";
constexpr std::string_view MISSING_TERM_ORDINAL_MAPPING =
    "Logic Error in Quarrix (Please report). Facet field should have required a"
    "`term_ordinal_mapping`.";

// Every segment of an index is written with the index's schema, so a column the schema asks
// for and a segment lacks (the readers' SchemaError) is a damaged `.fast` file: the merge
// fails naming it. Unreadable data is an ordinary error.
template <class Reader>
Result<Reader> expect_column(Result<Reader> opened,
                             const MergeSegment& segment,
                             std::string_view missing) {
    // Only this kind is turned into corruption of the segment's file; other errors pass through
    // with their own kind and text.
    if (!opened && opened.error().kind() == QuarrixError::Kind::SchemaError) {
        return Err{DataCorruption::in_file(segment.fast_fields_file, std::string(missing))};
    }
    return opened;
}

// The reader type inside the Result that `open` returns, so that one helper serves single-valued,
// multi-valued and bytes columns alike.
template <class Open>
using OpenedReader = typename std::invoke_result_t<Open&, const FastFieldReaders&>::value_type;

// The same column opened in every segment, in segment order.
template <class Open>
Result<std::vector<OpenedReader<Open>>> open_in_every_segment(
    std::span<const MergeSegment> segments, std::string_view missing, Open&& open) {
    std::vector<OpenedReader<Open>> readers;
    readers.reserve(segments.size());
    for (const MergeSegment& segment : segments) {
        QX_CHECK(segment.fast_fields != nullptr, "merge segment without fast fields");
        // No segment may be skipped, not even an empty one, because callers index the readers by
        // segment ordinal. The first failure ends the loop and is returned.
        readers.push_back(QX_TRY(expect_column(open(*segment.fast_fields), segment, missing)));
    }
    return readers;
}

// The values of document `doc` of an offsets column: offsets(doc) … offsets(doc + 1) − 1.
uint64_t offsets_len(const DynamicFastFieldReader<uint64_t>& offsets, DocId doc) {
    const uint64_t start = offsets.get(doc);
    // An offsets column has one entry more than the segment has documents, so doc + 1 works for
    // the last document too. With offsets {0, 2, 2, 5}, document 1 has no values and document 2
    // has 3. The id is widened first so that the addition is done in 64 bits.
    const uint64_t end = offsets.column().get_u64(uint64_t{doc} + 1);
    // The subtraction is unsigned: offsets that went down would wrap round to a huge length.
    QX_CHECK(start <= end, "multi-valued fast field offsets out of order");
    return end - start;
}

// Random access to a single-valued column as it will stand after the merge. A position is a new
// document id; the mapping turns it into a segment and an old id, and the value is read from that
// segment's column on demand. Mapping and columns are only referred to, so both must outlive this
// object.
class SortedDocIdFieldAccessProvider final : public FastFieldDataAccess {
  public:
    SortedDocIdFieldAccessProvider(const MergeDocIdMapping& mapping,
                                   std::span<const DynamicFastFieldReader<uint64_t>> columns)
        : mapping_(mapping), columns_(columns) {}

    uint64_t get_val(uint64_t position) const override {
        QX_CHECK(position < mapping_.len(), "fast field value asked beyond the merged documents");
        const MergedDoc& entry = mapping_.entry(static_cast<DocId>(position));
        return columns_[entry.segment_ord].column().get_u64(entry.doc_id);
    }

  private:
    const MergeDocIdMapping& mapping_;
    std::span<const DynamicFastFieldReader<uint64_t>> columns_;
};

// Every value of every new document, in new-id order, each document's values in their
// stored order.
class MergedMultiValues final : public ColumnValues {
  public:
    MergedMultiValues(const MergeDocIdMapping& mapping,
                      std::span<const MultiValuedFastFieldReader<uint64_t>> readers)
        : mapping_(mapping), readers_(readers) {}

    // Fills `out` across document boundaries and keeps its place between calls. A result shorter
    // than `out` means that the last document has been used up, and later calls then return 0.
    size_t next_batch(std::span<uint64_t> out) override {
        size_t n = 0;
        while (n < out.size()) {
            // Also true at the very start, when both are 0, which loads the first document. A
            // document without values leads straight back here through the `continue`, so runs of
            // empty ones are passed over.
            if (next_in_doc_ == doc_vals_.size()) {
                if (next_doc_ == mapping_.len()) {
                    break;
                }
                const MergedDoc& entry = mapping_.entry(static_cast<DocId>(next_doc_++));
                readers_[entry.segment_ord].get_vals(entry.doc_id, doc_vals_);
                next_in_doc_ = 0;
                continue;
            }
            out[n++] = doc_vals_[next_in_doc_++];
        }
        return n;
    }

  private:
    const MergeDocIdMapping& mapping_;
    std::span<const MultiValuedFastFieldReader<uint64_t>> readers_;
    // The next new id to load, hence one past the document whose values sit in doc_vals_;
    // next_in_doc_ counts those already handed out.
    size_t next_doc_ = 0;
    std::vector<uint64_t> doc_vals_;
    size_t next_in_doc_ = 0;
};

Result<void> write_single_value_column(Field field,
                                       std::span<const MergeSegment> segments,
                                       const MergeDocIdMapping& mapping,
                                       CompositeFastFieldSerializer& serializer) {
    const auto columns =
        QX_TRY(open_in_every_segment(segments, MISSING_SINGLE, [&](const FastFieldReaders& f) {
            return f.typed_fast_field_reader_with_idx<uint64_t>(field, 0);
        }));
    std::optional<std::pair<uint64_t, uint64_t>> bounds;
    for (size_t ord = 0; ord < segments.size(); ++ord) {
        // A segment with no living document gives no bounds and is left out; counting it as (0, 0)
        // would pull the minimum down to 0. Bounds (5, 9) and (2, 7) combine to (2, 9).
        if (const auto segment_bounds = compute_min_max_val(columns[ord], segments[ord])) {
            bounds = bounds ? std::pair(std::min(bounds->first, segment_bounds->first),
                                        std::max(bounds->second, segment_bounds->second))
                            : *segment_bounds;
        }
    }
    // With no living document in any segment the column is empty, and 0 to 0 stands in for its
    // range.
    const auto [min_value, max_value] = bounds.value_or(std::pair<uint64_t, uint64_t>{0, 0});
    const FastFieldValueStats stats{min_value, max_value, mapping.len()};
    const SortedDocIdFieldAccessProvider access(mapping, columns);
    AccessValues values(access, mapping.len());
    AccessValues values_again(access, mapping.len());
    QX_TRY(serializer.create_auto_detect_u64_fast_field_with_idx(field, stats, access, values,
                                                                 values_again, 0));
    return {};
}

// Sub-file (field, 0) of a merged multi-valued, facet or bytes column: where each new
// document's values start, then the total. `len_of(entry)` is the number of values (or bytes)
// of a merged document. The column is returned for the values step.
template <class LenOf>
Result<std::vector<uint64_t>> write_offsets(Field field,
                                            std::span<const MergeSegment> segments,
                                            const MergeDocIdMapping& mapping,
                                            uint64_t total,
                                            LenOf&& len_of,
                                            CompositeFastFieldSerializer& serializer) {
    uint64_t num_docs = 0;
    for (const MergeSegment& segment : segments) {
        // The sum has to agree with mapping.len(): the statistics announce num_docs + 1 values,
        // while the loop below produces one offset per mapping entry and a final one.
        num_docs += segment.alive ? segment.num_docs : segment.max_doc;
    }
    // The range is known before the offsets are: they start at 0 and never decrease, so the last
    // one, the total, is the largest. This needs `total` to equal the sum of len_of over the
    // mapping.
    const FastFieldValueStats stats{0, total, num_docs + 1};
    std::vector<uint64_t> offsets;
    offsets.reserve(mapping.len() + 1);
    uint64_t offset = 0;
    for (const MergedDoc& entry : mapping.entries()) {
        offsets.push_back(offset);
        offset += len_of(entry);
    }
    // The closing total gives the last document its end. Lengths 2, 0 and 3 make the offsets {0,
    // 2, 2, 5}.
    offsets.push_back(offset);
    const SpanDataAccess access(offsets);
    RangeValues values(offsets);
    RangeValues values_again(offsets);
    QX_TRY(serializer.create_auto_detect_u64_fast_field_with_idx(field, stats, access, values,
                                                                 values_again, 0));
    return offsets;
}

// The offsets of a multi-valued or facet column, from each segment's offsets sub-file.
Result<std::vector<uint64_t>> write_multi_value_offsets(Field field,
                                                        std::span<const MergeSegment> segments,
                                                        const MergeDocIdMapping& mapping,
                                                        CompositeFastFieldSerializer& serializer) {
    const auto indexes =
        QX_TRY(open_in_every_segment(segments, MISSING_MULTI_INDEX, [&](const FastFieldReaders& f) {
            return f.typed_fast_field_reader_with_idx<uint64_t>(field, 0);
        }));
    uint64_t total = 0;
    for (size_t ord = 0; ord < segments.size(); ++ord) {
        if (segments[ord].alive) {
            // The segment's own total would include the values of deleted documents, so the
            // lengths of the living ones are added up.
            segments[ord].for_each_alive_doc(
                [&](DocId doc) { total += offsets_len(indexes[ord], doc); });
        } else {
            // With nothing deleted the largest offset, which is the last one, already is the
            // number of values, and no walk over the documents is needed.
            total += indexes[ord].max_value();
        }
    }
    return write_offsets(
        field, segments, mapping, total,
        [&](const MergedDoc& entry) {
            return offsets_len(indexes[entry.segment_ord], entry.doc_id);
        },
        serializer);
}

Result<void> write_multi_value_column(Field field,
                                      std::span<const MergeSegment> segments,
                                      const MergeDocIdMapping& mapping,
                                      CompositeFastFieldSerializer& serializer) {
    // The offsets are kept until the values are written, because the access provider below
    // searches them to find the document a value position belongs to.
    const std::vector<uint64_t> offsets =
        QX_TRY(write_multi_value_offsets(field, segments, mapping, serializer));
    const auto readers = QX_TRY(
        open_in_every_segment(segments, MISSING_MULTI_VALUES, [&](const FastFieldReaders& f) {
            return f.typed_fast_field_multi_reader<uint64_t>(field);
        }));
    // The bounds start crossed, so that the first value sets both: a lone 7 gives 7 and 7. If they
    // are still crossed after the loop, no living document had a value.
    uint64_t min_value = std::numeric_limits<uint64_t>::max();
    uint64_t max_value = 0;
    uint64_t num_vals = 0;
    std::vector<uint64_t> vals;
    vals.reserve(100);
    for (size_t ord = 0; ord < segments.size(); ++ord) {
        segments[ord].for_each_alive_doc([&](DocId doc) {
            readers[ord].get_vals(doc, vals);
            for (const uint64_t value : vals) {
                min_value = std::min(min_value, value);
                max_value = std::max(max_value, value);
            }
            num_vals += vals.size();
        });
    }
    if (min_value > max_value) {
        min_value = 0;
        max_value = 0;
    }
    // Counts values, not documents, unlike the statistics of a single-valued column.
    const FastFieldValueStats stats{min_value, max_value, num_vals};
    const SortedDocIdMultiValueAccessProvider access(mapping, readers, offsets);
    // A MergedMultiValues can be read through only once, having no way back to its start, so the
    // serializer is given two over the same data.
    MergedMultiValues values(mapping, readers);
    MergedMultiValues values_again(mapping, readers);
    QX_TRY(serializer.create_auto_detect_u64_fast_field_with_idx(field, stats, access, values,
                                                                 values_again, 1));
    return {};
}

// Facet values are old term ordinals; each is written as its new ordinal, bit-packed up to
// the largest new ordinal without a codec choice.
Result<void> write_facet_column(Field field,
                                std::span<const MergeSegment> segments,
                                const MergeDocIdMapping& mapping,
                                TermOrdinalMappings& term_ordinal_mappings,
                                CompositeFastFieldSerializer& serializer) {
    const MergeStepTimer timer("write-hierarchical-facet-field");
    // Taking the entry out of the map lets its tables be freed when this function returns. It also
    // means that a field's mapping serves for one write only.
    auto node = term_ordinal_mappings.extract(field);
    // The mapping comes from the caller and not from a file, so its absence stops the merge with a
    // panic instead of an error about damaged data.
    if (node.empty()) {
        panic(std::string(MISSING_TERM_ORDINAL_MAPPING));
    }
    const TermOrdinalMapping& term_ordinals = node.mapped();
    // Renumbering terms leaves the number of values per document alone, so the offsets are made as
    // for any multi-valued column. The returned vector is dropped, since the values below are
    // written in sequence and need no access by position.
    QX_TRY(write_multi_value_offsets(field, segments, mapping, serializer));
    const auto readers = QX_TRY(open_in_every_segment(
        segments, MISSING_FACET_VALUES,
        [&](const FastFieldReaders& f) { return f.multi_reader<uint64_t>(field); }));
    // The upper bound has to be given before the first value. max_term_ord covers all registered
    // new ordinals, whether or not a living document uses them.
    BitpackedFastFieldSerializerLegacy values =
        QX_TRY(serializer.new_u64_fast_field_with_idx(field, 0, term_ordinals.max_term_ord(), 1));
    std::vector<uint64_t> vals;
    // Same order as in write_offsets, which is what makes the offsets in sub-file 0 point at the
    // right values.
    for (const MergedDoc& entry : mapping.entries()) {
        const std::span<const TermOrdinal> new_ordinals =
            term_ordinals.get_segment(entry.segment_ord);
        readers[entry.segment_ord].get_vals(entry.doc_id, vals);
        for (const uint64_t old_ordinal : vals) {
            // The ordinal was read from the segment's data, so one out of range is reported as
            // corruption before it is used as an index. With 4 terms, 0 to 3 are valid and 4
            // already fails.
            if (old_ordinal >= new_ordinals.size()) {
                return Err{QuarrixError::data_corruption(fmt::format(
                    "facet term ordinal {} of document {} beyond the segment's {} terms",
                    old_ordinal, entry.doc_id, new_ordinals.size()))};
            }
            QX_TRY(values.add_val(new_ordinals[old_ordinal]));
        }
    }
    QX_TRY(values.close_field());
    return {};
}

Result<void> write_bytes_column(Field field,
                                std::span<const MergeSegment> segments,
                                const MergeDocIdMapping& mapping,
                                CompositeFastFieldSerializer& serializer) {
    const auto readers = QX_TRY(open_in_every_segment(
        segments, MISSING_BYTES, [&](const FastFieldReaders& f) { return f.bytes(field); }));
    uint64_t total = 0;
    for (size_t ord = 0; ord < segments.size(); ++ord) {
        if (segments[ord].alive) {
            segments[ord].for_each_alive_doc(
                [&](DocId doc) { total += readers[ord].get_len(doc); });
        } else {
            // total_num_bytes covers the whole segment, deleted documents included, and so fits
            // only when there are none.
            total += readers[ord].total_num_bytes();
        }
    }
    QX_TRY(write_offsets(
        field, segments, mapping, total,
        [&](const MergedDoc& entry) { return readers[entry.segment_ord].get_len(entry.doc_id); },
        serializer));
    Write& data = serializer.new_bytes_fast_field_with_idx(field, 1);
    // The bytes go out back to back with no lengths or separators between them. Only the offsets
    // in sub-file 0 mark where a document's bytes begin and end, so this loop must keep the
    // mapping's order.
    for (const MergedDoc& entry : mapping.entries()) {
        const Bytes bytes = QX_TRY(readers[entry.segment_ord].get_bytes(entry.doc_id));
        QX_TRY(data.write_all(bytes));
    }
    QX_TRY(data.flush());
    return {};
}

}  // namespace

// One table per segment, in segment order, with one entry per term of that segment. An ordinal
// that is never registered keeps the initial 0.
TermOrdinalMapping::TermOrdinalMapping(std::span<const uint64_t> term_counts) {
    new_ordinals_.reserve(term_counts.size());
    for (const uint64_t count : term_counts) {
        new_ordinals_.emplace_back(count, 0);
    }
}

void TermOrdinalMapping::register_from_to(uint32_t segment_ord, TermOrdinal from, TermOrdinal to) {
    QX_CHECK(segment_ord < new_ordinals_.size() && from < new_ordinals_[segment_ord].size(),
             "term ordinal outside its segment's term count");
    // After a call with (1, 2, 7), ordinal 2 of segment 1 is written as 7 in the merged column.
    // Registering the same pair of segment and `from` again replaces the earlier target.
    new_ordinals_[segment_ord][from] = to;
}

// Scans every table on each call. Entries never registered are 0 and cannot raise the result,
// which is also 0 when there are no terms at all.
TermOrdinal TermOrdinalMapping::max_term_ord() const {
    TermOrdinal max_ord = 0;
    for (const std::vector<TermOrdinal>& segment : new_ordinals_) {
        for (const TermOrdinal ord : segment) {
            max_ord = std::max(max_ord, ord);
        }
    }
    return max_ord;
}

// The smallest and largest value among a segment's living documents, or nullopt when it has none,
// be it empty or with every document deleted.
std::optional<std::pair<uint64_t, uint64_t>> compute_min_max_val(
    const DynamicFastFieldReader<uint64_t>& column, const MergeSegment& segment) {
    if (segment.max_doc == 0) {
        return std::nullopt;
    }
    if (!segment.alive) {
        // Without deletions the bounds stored with the column hold as they are, and no value has
        // to be read.
        return std::pair(column.min_value(), column.max_value());
    }
    std::optional<std::pair<uint64_t, uint64_t>> bounds;
    // The stored bounds may come from deleted documents, so they are worked out again. For values
    // 1, 5 and 9 with the last document deleted, the result is (1, 5) and not (1, 9).
    segment.for_each_alive_doc([&](DocId doc) {
        const uint64_t value = column.column().get_u64(doc);
        bounds = bounds ? std::pair(std::min(bounds->first, value), std::max(bounds->second, value))
                        : std::pair(value, value);
    });
    return bounds;
}

// Finds the document that holds a value position, then the value's place within it. With offsets
// {0, 2, 2, 5}, position 3 finds the 5 at index 3, hence new document 2 and its value 1, counted
// from 0. Each call reads all values of that document into a new vector, so sequential reading is
// better left to MergedMultiValues.
uint64_t SortedDocIdMultiValueAccessProvider::get_val(uint64_t position) const {
    // Offsets never decrease, so the first one greater than the position is found by halving.
    const auto after = std::upper_bound(offsets_.begin(), offsets_.end(), position);
    QX_CHECK(after != offsets_.end(), "pos is out of bounds");
    // Stepping back from the first greater offset lands on the last document starting at or before
    // the position, which passes over empty ones: position 2 in {0, 2, 2, 5} belongs to document
    // 2, not to the empty document 1.
    const size_t new_doc = static_cast<size_t>(after - offsets_.begin()) - 1;
    const uint64_t pos_in_values = position - offsets_[new_doc];
    const MergedDoc& entry = mapping_.entry(static_cast<DocId>(new_doc));
    std::vector<uint64_t> vals;
    readers_[entry.segment_ord].get_vals(entry.doc_id, vals);
    QX_CHECK(vals.size() >= pos_in_values, "assertion failed: num_vals >= pos_in_values");
    QX_CHECK(pos_in_values < vals.size(), "pos is out of bounds");
    return vals[pos_in_values];
}

// Handles the fields in order of id and stops at the first error, when earlier columns have
// already gone to the serializer. Facet fields take their entries out of term_ordinal_mappings, so
// the same mappings cannot serve a second call.
Result<void> write_merged_fast_fields(const Schema& schema,
                                      std::span<const MergeSegment> segments,
                                      const MergeDocIdMapping& mapping,
                                      TermOrdinalMappings& term_ordinal_mappings,
                                      CompositeFastFieldSerializer& serializer) {
    for (uint32_t id = 0; id < schema.num_fields(); ++id) {
        const Field field(id);
        const FieldType& type = schema.get_field_entry(field).field_type();
        switch (fast_columns(type)) {
            case FastColumns::SingleValue:
                QX_TRY(write_single_value_column(field, segments, mapping, serializer));
                break;
            case FastColumns::MultiValues:
                QX_TRY(write_multi_value_column(field, segments, mapping, serializer));
                break;
            case FastColumns::Facet:
                QX_TRY(write_facet_column(field, segments, mapping, term_ordinal_mappings,
                                          serializer));
                break;
            case FastColumns::Bytes:
                QX_TRY(write_bytes_column(field, segments, mapping, serializer));
                break;
            case FastColumns::None:
                break;
        }
    }
    return {};
}

}  // namespace quarrix
