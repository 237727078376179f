/*
 * Turns the values gathered per document into two sub-files, offsets at index 0 and data at index
 * 1. Both writers first stream the offsets through one shared helper, then walk the documents
 * again for the data. The two walks must use the same order, new or old, or the offsets would
 * point at other documents' values. Any write error ends the work at once and is returned.
 */
#include "engine/fastfield/multivalue_writer.h"

#include <algorithm>

#include "engine/common/bitpacker.h"
#include "engine/common/panic.h"
#include "engine/fastfield/serializer.h"

namespace quarrix {

namespace {

// [start, end) of document `doc` in a list whose documents start at `doc_index`.
std::pair<uint64_t, uint64_t> doc_range(const std::vector<uint64_t>& doc_index,
                                        size_t total,
                                        DocId doc) {
    QX_CHECK(doc < doc_index.size(), "fast field writer asked for a document it does not hold");
    // The last document has no successor and ends at the total. With starts {0, 2, 2} and total 3,
    // document 1 is [2, 2), empty, and document 2 is [2, 3).
    const uint64_t end = size_t{doc} + 1 < doc_index.size() ? doc_index[size_t{doc} + 1] : total;
    return {doc_index[doc], end};
}

// Calls f(doc) for every document in writing order; the first error ends the walk.
template <class F>
Result<void, IoError> for_each_doc(size_t num_docs,
                                   std::optional<NewToOldDocIds> new_to_old,
                                   F&& f) {
    // With a mapping, its size decides how many documents are written.
    const size_t n = new_to_old ? new_to_old->size() : num_docs;
    for (size_t i = 0; i < n; ++i) {
        // i is the new id; f receives the old one, by which the writers store their values.
        QX_TRY(f(new_to_old ? (*new_to_old)[i] : static_cast<DocId>(i)));
    }
    return {};
}

// Sub-file (field, 0): where each document's values start in writing order, then the total.
template <class Len>
Result<void, IoError> write_offsets(CompositeFastFieldSerializer& serializer,
                                    Field field,
                                    uint64_t total,
                                    size_t num_docs,
                                    std::optional<NewToOldDocIds> new_to_old,
                                    Len&& len_of) {
    // No offset exceeds the total, so 0 and total bound the column before any length is known.
    BitpackedFastFieldSerializerLegacy offsets =
        QX_TRY(serializer.new_u64_fast_field_with_idx(field, 0, total, 0));
    uint64_t offset = 0;
    // Offsets are summed afresh in writing order, as the stored starts hold only for the old
    // order. Lengths 2, 0, 1 give 0, 2, 2; under the mapping {2, 0, 1} they give 0, 1, 3.
    QX_TRY(for_each_doc(num_docs, new_to_old, [&](DocId doc) {
        const uint64_t start = offset;
        offset += len_of(doc);
        return offsets.add_val(start);
    }));
    // One entry beyond the documents, so that a reader finds the last document's end at doc + 1
    // like any other.
    QX_TRY(offsets.add_val(total));
    return offsets.close_field();
}

}  // namespace

std::span<const uint64_t> MultiValuedFastFieldWriter::get_vals(DocId doc) const {
    const auto [start, end] = doc_range(doc_index_, vals_.size(), doc);
    return std::span(vals_).subspan(start, end - start);
}

Result<void, IoError> MultiValuedFastFieldWriter::serialize(
    CompositeFastFieldSerializer& serializer,
    const TermOrdinalMap* term_ordinals,
    std::optional<NewToOldDocIds> new_to_old) const {
    QX_TRY(write_offsets(serializer, field_, vals_.size(), num_docs(), new_to_old,
                         [&](DocId doc) { return get_vals(doc).size(); }));

    // Both bounds stay 0 when there are no values at all.
    uint64_t min_value = 0;
    uint64_t max_value = 0;
    // The column's bounds are needed before its first value. The stored values are term ids here,
    // so their own minimum and maximum would say nothing about the ordinals written; the map's
    // size serves as the upper bound.
    if (term_ordinals != nullptr) {
        max_value = term_ordinals->size();
    } else if (const auto bounds = minmax(vals_)) {
        std::tie(min_value, max_value) = *bounds;
    }
    BitpackedFastFieldSerializerLegacy values =
        QX_TRY(serializer.new_u64_fast_field_with_idx(field_, min_value, max_value, 1));
    // Kept outside the walk so that its capacity is reused from document to document.
    std::vector<uint64_t> ordinals;
    QX_TRY(for_each_doc(num_docs(), new_to_old, [&](DocId doc) -> Result<void, IoError> {
        std::span<const uint64_t> doc_vals = get_vals(doc);
        if (term_ordinals != nullptr) {
            ordinals.clear();
            for (const uint64_t term_id : doc_vals) {
                const auto found = term_ordinals->find(term_id);
                QX_CHECK(found != term_ordinals->end(), "Missing term ordinal");
                ordinals.push_back(found->second);
            }
            // The order of term ids says nothing about that of ordinals: ids mapped to 2 and 0 are
            // written as 0, 2.
            std::sort(ordinals.begin(), ordinals.end());
            // Borrows the scratch list, which is valid until the next document clears it.
            doc_vals = ordinals;
        }
        for (const uint64_t value : doc_vals) {
            QX_TRY(values.add_val(value));
        }
        return {};
    }));
    return values.close_field();
}

void BytesFastFieldWriter::add_doc(Bytes bytes) {
    // The start is taken before the bytes are appended; an empty document shares its start with
    // the next one.
    doc_index_.push_back(vals_.size());
    vals_.insert(vals_.end(), bytes.begin(), bytes.end());
}

Bytes BytesFastFieldWriter::get_bytes(DocId doc) const {
    const auto [start, end] = doc_range(doc_index_, vals_.size(), doc);
    return Bytes(vals_).subspan(start, end - start);
}

Result<void, IoError> BytesFastFieldWriter::serialize(
    CompositeFastFieldSerializer& serializer, std::optional<NewToOldDocIds> new_to_old) const {
    QX_TRY(write_offsets(serializer, field_, vals_.size(), num_docs(), new_to_old,
                         [&](DocId doc) { return get_bytes(doc).size(); }));
    Write& data = serializer.new_bytes_fast_field_with_idx(field_, 1);
    // Without a mapping the buffer is already in writing order and goes out in one call.
    if (!new_to_old) {
        QX_TRY(data.write_all(vals_));
    } else {
        QX_TRY(for_each_doc(num_docs(), new_to_old,
                            [&](DocId doc) { return data.write_all(get_bytes(doc)); }));
    }
    return data.flush();
}

}  // namespace quarrix
