/*
 * Clears the bits of deleted documents by running queued delete operations against a segment's
 * postings. Both entry points share one loop, which moves the caller's cursor forward, so an
 * operation it has passed is not seen again through that cursor. For a new segment the loop
 * compares document stamps and the result stays in memory; for a known segment it runs without
 * stamps, and the result is merged with the deletes on disk and written out if it adds any.
 */
#include "engine/indexer/delete_application.h"

#include <algorithm>

#include "engine/common/panic.h"
#include "engine/postings/segment_postings.h"
#include "engine/query/docset.h"

namespace quarrix {

Result<bool> compute_deleted_bitset(BitSet& alive_bitset,
                                    const SegmentReader& segment_reader,
                                    DeleteCursor& delete_cursor,
                                    const DocToOpstampMapping& doc_opstamps,
                                    Opstamp target) {
    bool might_have_changed = false;
    while (const DeleteOperation* operation = delete_cursor.current_operation()) {
        // Stamps at or past the target belong to later documents' segments or commits.
        if (operation->opstamp >= target) {
            break;
        }
        const Term& term = operation->term;
        // The length test comes first so that the field is read only from a term with a whole
        // header. An operation that fails either test is still stepped over below.
        if (term.len() >= Term::HEADER_LEN &&
            term.field().field_id() < segment_reader.schema().num_fields()) {
            const auto inverted_index = QX_TRY(segment_reader.inverted_index(term.field()));
            std::optional<SegmentPostings> postings =
                QX_TRY(inverted_index->read_postings_no_deletes(term, IndexRecordOption::Basic));
            if (postings) {
                for (DocId doc = postings->doc(); doc != TERMINATED_DOC; doc = postings->advance()) {
                    // A delete spares documents added after it: with documents stamped 4 and 8
                    // that both hold the term, a delete stamped 6 clears only the first.
                    const bool older =
                        !doc_opstamps || (*doc_opstamps)[doc] < operation->opstamp;
                    if (older) {
                        alive_bitset.remove(doc);
                        might_have_changed = true;
                    }
                }
            }
        }
        delete_cursor.move_next();
    }
    return might_have_changed;
}

Result<std::optional<BitSet>> apply_deletes(const Segment& segment,
                                            DeleteCursor& delete_cursor,
                                            std::span<const Opstamp> doc_opstamps) {
    if (delete_cursor.current_operation() == nullptr) {
        return std::optional<BitSet>();
    }
    QX_CHECK(!doc_opstamps.empty(), "a finished segment holds at least one document");
    // A delete stamped after the last document cannot be older than any document here, so it stays
    // under the cursor for a later call.
    const Opstamp max_doc_opstamp = *std::max_element(doc_opstamps.begin(), doc_opstamps.end());
    const SegmentReader reader = QX_TRY(SegmentReader::open(segment));
    BitSet alive = BitSet::with_max_value_and_full(segment.meta().max_doc());
    const bool might_have_changed = QX_TRY(
        compute_deleted_bitset(alive, reader, delete_cursor, doc_opstamps, max_doc_opstamp));
    if (!might_have_changed) {
        return std::optional<BitSet>();
    }
    return std::optional<BitSet>(std::move(alive));
}

Result<void> advance_deletes(const Segment& segment, SegmentEntry& entry, Opstamp target) {
    if (entry.meta().delete_opstamp() == target) {
        return {};
    }
    // An entry with a bitset goes on even when no operation is pending, since its in-memory
    // deletes may not be in a file yet.
    if (!entry.alive_bitset() && entry.delete_cursor().current_operation() == nullptr) {
        return {};
    }
    const SegmentReader reader = QX_TRY(SegmentReader::open(segment));
    const uint32_t max_doc = segment.meta().max_doc();
    BitSet alive = entry.alive_bitset() ? *entry.alive_bitset()
                                        : BitSet::with_max_value_and_full(max_doc);
    const uint32_t earlier_deleted = segment.meta().num_deleted_docs();
    // Without stamps every matching document is cleared, so the cursor must already be past the
    // deletes that predate any of the segment's documents.
    QX_TRY(compute_deleted_bitset(alive, reader, entry.delete_cursor(), std::nullopt, target));
    // A document stays alive only if both sets agree: if memory clears document 2 and the file
    // clears 5, both end up deleted.
    if (reader.alive_bitset()) {
        alive.intersect_update(reader.alive_bitset()->bitset());
    }
    const uint32_t deleted = max_doc - static_cast<uint32_t>(alive.len());
    if (deleted <= earlier_deleted) {
        entry.set_meta(segment.meta());
        return {};
    }
    const Segment updated = segment.with_delete_meta(deleted, target);
    WriteHandle file = QX_TRY(updated.open_write(SegmentFileKind::Delete));
    QX_TRY(alive.serialize(file));
    QX_TRY(file.terminate_ref());
    // The entry changes only after the file is complete, so a failed write leaves its old
    // description in place.
    entry.set_meta(updated.meta());
    return {};
}

}  // namespace quarrix
