/*
 * Merges the inverted indexes of several segments, one field at a time. write_merged_postings
 * turns the doc id mapping into old-to-new tables once; write_field then opens the field in every
 * segment, and FieldMerge walks the terms together and feeds a single FieldSerializer. A term's
 * alive documents are counted before it is started, because the serializer takes the count up
 * front. Its postings are then passed straight on when the segments are stacked, or gathered and
 * sorted by new id otherwise. Facet fields also yield the ordinal maps that the caller gets back.
 */
#include "engine/indexer/postings_merger.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/fieldnorm/fieldnorm_code.h"
#include "engine/indexer/merge_step_timer.h"
#include "engine/query/docset.h"
#include "engine/termdict/term_merger.h"

namespace quarrix {

namespace {

constexpr std::string_view NOT_SUPPOSED_TO_BE_INDEXED =
    "Encountered a field that is not supposed to be\n"
    "                         indexed. Have you modified the schema?";

using OldToNew = std::vector<std::vector<DocId>>;

// One segment's postings of the current term, in a segment that still holds an alive
// document with it.
struct KeptPostings {
    // Position of the segment in the merge; readers_, inverted_ and old_to_new_ are all indexed by
    // it.
    uint32_t segment_ord;
    SegmentPostings postings;
};

// A document of one term in a merged order, held until the term's documents are sorted.
struct PendingDoc {
    DocId new_doc;
    uint32_t term_freq;
    // A copy of its own, since the shared positions buffer is overwritten by the next document.
    std::vector<uint32_t> positions;
};

// The walk of one field: its readers, the new ids, and the buffers reused for every term.
class FieldMerge {
  public:
    // Only the inverted index readers are held by ownership. The segment readers, the id tables
    // and the serializer are borrowed and must outlive this object.
    FieldMerge(std::span<const SegmentReader> readers,
               std::vector<std::shared_ptr<const InvertedIndexReader>> inverted,
               const OldToNew& old_to_new,
               bool trivial,
               IndexRecordOption record_option,
               FieldSerializer& serializer)
        : readers_(readers),
          inverted_(std::move(inverted)),
          old_to_new_(old_to_new),
          trivial_(trivial),
          record_option_(record_option),
          serializer_(serializer) {
        positions_.reserve(1000);
    }

    // Writes every term the merger yields; a facet field's new ordinals go to `ordinals`.
    Result<void> write_terms(TermMerger& terms, TermOrdinalMapping* ordinals) {
        std::vector<KeptPostings> kept;
        while (terms.advance()) {
            // Clearing keeps the capacity, so the list is not allocated anew for each term.
            kept.clear();
            uint32_t total_doc_freq = 0;
            for (const SegmentTermOrdinal& pair : terms.current_pairs()) {
                const auto ord = static_cast<uint32_t>(pair.segment_ord);
                SegmentPostings postings = QX_TRY(inverted_[ord]->read_postings_from_terminfo(
                    terms.term_info(pair), record_option_));
                const std::optional<AliveBitSet>& alive = readers_[ord].alive_bitset();
                // The stored document frequency still counts deleted documents, so it serves only
                // for a segment without an alive set. A segment with 5 postings of which 2 are
                // deleted adds 3; one with 4 and no deletes adds 4, and the term is announced with
                // 7.
                const uint32_t alive_doc_freq =
                    alive ? postings.doc_freq_given_deletes(*alive) : postings.doc_freq();
                if (alive_doc_freq > 0) {
                    total_doc_freq += alive_doc_freq;
                    kept.push_back(KeptPostings{ord, std::move(postings)});
                }
            }
            // Every document holding the term was deleted: the term goes with them.
            if (total_doc_freq == 0) {
                continue;
            }
            // The serializer needs the final count before the first document, which is why the
            // loop above finishes over all segments before any posting is written.
            const uint64_t new_ordinal = QX_TRY(serializer_.new_term(terms.key(), total_doc_freq));
            if (ordinals != nullptr) {
                // Goes over all segments that have the term, not just those in `kept`: a segment
                // whose documents with the term are all deleted still gets its old ordinal mapped.
                // Ordinals of terms that were skipped above stay unregistered.
                for (const SegmentTermOrdinal& pair : terms.current_pairs()) {
                    ordinals->register_from_to(static_cast<uint32_t>(pair.segment_ord),
                                               pair.term_ord, new_ordinal);
                }
            }
            // A trivial mapping stacks the segments one after another, so the documents can be
            // written as they are read, without gathering them first.
            if (trivial_) {
                QX_TRY(write_stacked(kept));
            } else {
                QX_TRY(write_sorted(kept));
            }
            QX_TRY(serializer_.close_term());
        }
        return {};
    }

  private:
    // Calls f(new id, postings) for each document of the postings that the merge keeps.
    // Damaged postings end early rather than stop the thread; the merge must then fail, or
    // the new segment would lose documents of the term and the old one would be deleted.
    template <class F>
    Result<void> for_each_kept_doc(KeptPostings& kept, F&& f) {
        const std::vector<DocId>& new_ids = old_to_new_[kept.segment_ord];
        SegmentPostings& postings = kept.postings;
        uint32_t walked = 0;
        for (DocId doc = postings.doc(); doc != TERMINATED_DOC; doc = postings.advance()) {
            // Counted before the filter, because doc_freq() includes deleted documents. With 5
            // postings of which 2 are deleted, f runs 3 times but the walk must still reach 5.
            ++walked;
            // An id beyond the segment's table is treated as a document without a new id instead
            // of being read past the end of the table.
            const DocId new_doc =
                doc < new_ids.size() ? new_ids[doc] : MergeDocIdMapping::NO_NEW_DOC;
            if (new_doc != MergeDocIdMapping::NO_NEW_DOC) {
                f(new_doc, postings);
            }
        }
        // By now f has already run for the documents that could be read, and in the stacked case
        // they are with the serializer. The error therefore has to end the whole merge; the term
        // cannot be taken back here.
        if (walked != postings.doc_freq()) {
            return Err{QuarrixError::data_corruption(fmt::format(
                "the postings of a term in segment {} end after {} of their {} documents",
                readers_[kept.segment_ord].segment_id().uuid_string(), walked,
                postings.doc_freq()))};
        }
        return {};
    }

    // Loads the current document's positions into the shared buffer, as absolute values because
    // the offset is 0. For a field recorded without positions the buffer is emptied, so that the
    // delta step yields an empty list.
    void read_positions(SegmentPostings& postings) {
        if (has_positions(record_option_)) {
            postings.positions_with_offset(0, positions_);
        } else {
            positions_.clear();
        }
    }

    // Stacking keeps new ids increasing: segment after segment, each in old-id order.
    Result<void> write_stacked(std::vector<KeptPostings>& kept) {
        for (KeptPostings& segment : kept) {
            QX_TRY(for_each_kept_doc(segment, [&](DocId new_doc, SegmentPostings& postings) {
                read_positions(postings);
                // The gaps live in the delta computer's own buffer and are overwritten by the next
                // document, so they are passed on at once.
                serializer_.write_doc(new_doc, postings.term_freq(),
                                      delta_computer_.compute_delta(positions_));
            }));
        }
        return {};
    }

    // Any other order interleaves the segments: the term's documents are gathered, then
    // written by new id (all distinct).
    Result<void> write_sorted(std::vector<KeptPostings>& kept) {
        // Left over from the previous term; only its capacity is reused.
        pending_.clear();
        for (KeptPostings& segment : kept) {
            QX_TRY(for_each_kept_doc(segment, [&](DocId new_doc, SegmentPostings& postings) {
                read_positions(postings);
                pending_.push_back(PendingDoc{new_doc, postings.term_freq(), positions_});
            }));
        }
        // If segment 0 sends its documents to 0 and 3 and segment 1 sends its own to 1 and 2, they
        // are gathered as 0, 3, 1, 2 and written as 0, 1, 2, 3. Since the ids are distinct, the
        // sort need not be stable.
        std::ranges::sort(pending_, {}, &PendingDoc::new_doc);
        for (const PendingDoc& doc : pending_) {
            serializer_.write_doc(doc.new_doc, doc.term_freq,
                                  delta_computer_.compute_delta(doc.positions));
        }
        return {};
    }

    std::span<const SegmentReader> readers_;
    std::vector<std::shared_ptr<const InvertedIndexReader>> inverted_;
    const OldToNew& old_to_new_;
    bool trivial_;
    IndexRecordOption record_option_;
    FieldSerializer& serializer_;
    DeltaComputer delta_computer_;
    std::vector<uint32_t> positions_;
    std::vector<PendingDoc> pending_;
};

// The tokens of the field in the segment's alive documents, from their field norms.
uint64_t tokens_from_fieldnorms(const SegmentReader& reader, const FieldNormReader& fieldnorms) {
    // Documents are first counted per field norm id, so the id table is applied once per id and
    // not once per document. Three documents whose id stands for 12 tokens and two whose id stands
    // for 7 give 3 * 12 + 2 * 7 = 50. An id stands for a rounded length, so the sum is an
    // estimate.
    std::array<uint64_t, 256> docs_per_id{};
    for (DocIdsAlive docs = reader.doc_ids_alive(); const std::optional<DocId> doc = docs.next();) {
        ++docs_per_id[fieldnorms.fieldnorm_id(*doc)];
    }
    uint64_t total = 0;
    for (size_t id = 0; id < docs_per_id.size(); ++id) {
        total += docs_per_id[id] * FIELDNORM_ID_TO_VALUE[id];
    }
    return total;
}

Result<void> write_field(Field field,
                         IndexRecordOption record_option,
                         std::span<const SegmentReader> readers,
                         const MergeDocIdMapping& mapping,
                         const OldToNew& old_to_new,
                         std::optional<FieldNormReader> new_fieldnorms,
                         InvertedIndexSerializer& serializer,
                         TermOrdinalMappings& term_ordinal_mappings,
                         bool is_facet) {
    const MergeStepTimer timer("write-postings-for-field");
    // These lists are filled in the order of `readers`, so one segment number selects the same
    // segment in each, in the term merger's pairs and in the id tables.
    std::vector<std::shared_ptr<const InvertedIndexReader>> inverted;
    std::vector<TermStreamer<>> streams;
    std::vector<uint64_t> term_counts;
    for (const SegmentReader& reader : readers) {
        inverted.push_back(QX_TRY(reader.inverted_index(field)));
        streams.push_back(inverted.back()->term_dictionary().stream_terms());
        term_counts.push_back(inverted.back()->term_dictionary().term_count());
    }
    // Sized by each segment's term count, so that every old ordinal has a place. Other field types
    // need no map, because only facet ordinals are translated afterwards.
    std::optional<TermOrdinalMapping> ordinals;
    if (is_facet) {
        ordinals.emplace(term_counts);
    }
    TermMerger terms(std::move(streams));
    // Worked out before the field is opened, since new_field takes the total together with the
    // norms.
    const uint64_t total_num_tokens = QX_TRY(merged_total_num_tokens(field, readers));
    FieldSerializer field_serializer =
        QX_TRY(serializer.new_field(field, total_num_tokens, std::move(new_fieldnorms)));
    // The streams in `terms` read from dictionaries that belong to these readers. Moving the
    // shared pointers hands over ownership but leaves the readers where they are, so the streams
    // stay valid.
    FieldMerge merge(readers, std::move(inverted), old_to_new, mapping.is_trivial(), record_option,
                     field_serializer);
    QX_TRY(merge.write_terms(terms, ordinals ? &*ordinals : nullptr));
    QX_TRY(std::move(field_serializer).close());
    // The map is published only after the field has been closed without error.
    if (ordinals) {
        term_ordinal_mappings.insert_or_assign(field, std::move(*ordinals));
    }
    return {};
}

}  // namespace

// Positions 3, 7, 12 become 3, 4, 5. An empty input gives an empty span.
std::span<const uint32_t> DeltaComputer::compute_delta(std::span<const uint32_t> positions) {
    if (positions.size() > buffer_.size()) {
        buffer_.resize(positions.size(), 0);
    }
    uint32_t previous = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        buffer_[i] = positions[i] - previous;
        previous = positions[i];
    }
    // The buffer may be longer than the input and hold gaps of an earlier document, so only the
    // filled part is returned.
    return std::span<const uint32_t>(buffer_).first(positions.size());
}

Result<uint64_t> merged_total_num_tokens(Field field, std::span<const SegmentReader> readers) {
    uint64_t total = 0;
    for (const SegmentReader& reader : readers) {
        const auto inverted = QX_TRY(reader.inverted_index(field));
        // Without deletes the stored count is already exact, and a segment with no documents ends
        // up here too.
        if (reader.max_doc() == reader.num_docs()) {
            total += inverted->total_num_tokens();
        } else if (const auto fieldnorms = QX_TRY(reader.fieldnorm_readers().get_field(field))) {
            total += tokens_from_fieldnorms(reader, *fieldnorms);
        } else if (reader.max_doc() > 0) {
            // Only for fields without norms: the merged value is an estimate either way.
            const double alive_fraction =
                static_cast<double>(reader.num_docs()) / static_cast<double>(reader.max_doc());
            // With 3 of 4 documents alive and 1000 stored tokens this adds 750. The cast drops any
            // fraction, separately for each segment.
            total += static_cast<uint64_t>(alive_fraction *
                                           static_cast<double>(inverted->total_num_tokens()));
        }
    }
    return total;
}

Result<TermOrdinalMappings> write_merged_postings(const Schema& schema,
                                                  std::span<const SegmentReader> readers,
                                                  const MergeDocIdMapping& mapping,
                                                  const FieldNormReaders& new_fieldnorms,
                                                  InvertedIndexSerializer& serializer) {
    std::vector<uint32_t> max_docs;
    for (const SegmentReader& reader : readers) {
        max_docs.push_back(reader.max_doc());
    }
    // Built once and shared by all fields, as the new ids do not depend on the field. The table
    // sizes are passed in the order of the readers.
    const OldToNew old_to_new = mapping.old_to_new(max_docs);
    TermOrdinalMappings term_ordinal_mappings;
    for (uint32_t id = 0; id < schema.num_fields(); ++id) {
        const Field field(id);
        // Empty when the merged segment keeps no norms for this field; it is handed on to the
        // field's serializer as it is.
        std::optional<FieldNormReader> fieldnorms = QX_TRY(new_fieldnorms.get_field(field));
        const FieldType& type = schema.get_field_entry(field).field_type();
        if (!type.is_indexed()) {
            continue;
        }
        const std::optional<IndexRecordOption> record_option = type.get_index_record_option();
        if (!record_option) {
            // An indexed type must say what its postings record. If it does not, the schema
            // contradicts itself, and this is treated as a programming error, not as a result the
            // caller could handle.
            panic(std::string(NOT_SUPPOSED_TO_BE_INDEXED));
        }
        QX_TRY(write_field(field, *record_option, readers, mapping, old_to_new,
                           std::move(fieldnorms), serializer, term_ordinal_mappings,
                           type.value_type() == Type::Facet));
    }
    return term_ordinal_mappings;
}

}  // namespace quarrix
