/*
 * Writes a segment's terms, postings and positions in step, so that each dictionary entry can name
 * the byte ranges its term takes in the other two files. InvertedIndexSerializer owns the three
 * composite files, and new_field() hands a FieldSerializer references to their writers, so a field
 * is closed before the files are. Within a field the calls run new_term(), write_doc() per
 * document, close_term(): the first notes where the ranges start, the last where they end. The
 * open-term flag guards this order.
 */
#include "engine/postings/serializer.h"

#include "engine/common/binary_serializable.h"
#include "engine/common/panic.h"
#include "engine/core/index.h"

namespace quarrix {

namespace {

// Text and JSON fields record what their indexing says; every other field only documents.
IndexRecordOption record_option_of(const FieldEntry& entry) {
    const TextFieldIndexing* indexing = entry.field_type().text_indexing();
    return indexing != nullptr ? indexing->record : IndexRecordOption::Basic;
}

// Left unsynced: the segment serializer syncs its files together once they are all closed.
Result<CompositeWrite> open_composite(const Segment& segment, SegmentFileKind kind) {
    WriteHandle handle = QX_TRY(segment.open_write_unsynced(kind));
    return CompositeWrite(std::make_unique<WriteHandle>(std::move(handle)));
}

}  // namespace

FieldSerializer::FieldSerializer(TermDictionaryBuilder<Write*> term_dictionary_builder,
                                 CompositeWriter& postings_write,
                                 CompositeWriter& positions_write,
                                 IndexRecordOption record_option,
                                 std::optional<FieldNormReader> fieldnorm_reader,
                                 uint64_t total_num_tokens)
    : term_dictionary_builder_(std::move(term_dictionary_builder)),
      record_option_(record_option),
      postings_serializer_(
          postings_write, record_option, std::move(fieldnorm_reader), total_num_tokens) {
    // The optional decides for the rest of the field: later steps on positions test it rather than
    // the record option, and without it nothing is written to the `.pos` section.
    if (has_positions(record_option)) {
        positions_serializer_.emplace(positions_write);
    }
}

Result<uint64_t, IoError> FieldSerializer::new_term(Bytes key, uint32_t term_doc_freq) {
    QX_CHECK(!term_open_, "Called new_term, while the previous term was not closed.");
    // Set before the key is added, so a term whose key failed still counts as open, and another
    // new_term() stops the thread.
    term_open_ = true;
    postings_serializer_.new_term(term_doc_freq);
    // A fresh TermInfo restarts the document count at 0 and, in a field without positions, leaves
    // the positions range at its default.
    current_term_info_ = TermInfo{};
    current_term_info_.postings_range.start = postings_serializer_.written_bytes();
    if (positions_serializer_) {
        current_term_info_.positions_range.start = positions_serializer_->written_bytes();
    }
    QX_TRY(term_dictionary_builder_.add_key(key));
    // Ordinals start at 0, and a key that failed to be added takes none.
    return num_terms_++;
}

void FieldSerializer::write_doc(DocId doc, uint32_t term_freq, std::span<const uint32_t> deltas) {
    // Counted here rather than taken from new_term(), whose `term_doc_freq` may be 0 for unknown.
    ++current_term_info_.doc_freq;
    postings_serializer_.write_doc(doc, term_freq);
    if (positions_serializer_) {
        // A reader finds a document's positions by adding up the frequencies before it, so a
        // frequency that differs from the number of deltas would shift the positions of the term's
        // later documents.
        QX_CHECK(term_freq == deltas.size(),
                 "the term frequency differs from the number of position deltas");
        positions_serializer_->write_positions_delta(deltas);
    }
}

Result<void, IoError> FieldSerializer::close_term() {
    // Lets close() call this whether or not the caller has closed the last term.
    if (!term_open_) {
        return {};
    }
    QX_TRY(postings_serializer_.close_term());
    // Read after the serializer has closed the term, so that bytes written by the close fall
    // inside the range.
    current_term_info_.postings_range.end = postings_serializer_.written_bytes();
    if (positions_serializer_) {
        QX_TRY(positions_serializer_->close_term());
        current_term_info_.positions_range.end = positions_serializer_->written_bytes();
    }
    // Completes the key added in new_term(). An error up to here returns with the term still open.
    QX_TRY(term_dictionary_builder_.add_info(current_term_info_));
    term_open_ = false;
    return {};
}

Result<void, IoError> FieldSerializer::close() && {
    // The last term's info has to reach the dictionary before finish() ends it.
    QX_TRY(close_term());
    if (positions_serializer_) {
        QX_TRY(positions_serializer_->flush());
    }
    QX_TRY(std::move(term_dictionary_builder_).finish());
    return {};
}

Result<InvertedIndexSerializer> InvertedIndexSerializer::open(const Segment& segment) {
    CompositeWrite terms = QX_TRY(open_composite(segment, SegmentFileKind::Terms));
    CompositeWrite postings = QX_TRY(open_composite(segment, SegmentFileKind::Postings));
    CompositeWrite positions = QX_TRY(open_composite(segment, SegmentFileKind::Positions));
    return InvertedIndexSerializer(std::move(terms), std::move(postings), std::move(positions),
                                   segment.schema());
}

InvertedIndexSerializer::InvertedIndexSerializer(CompositeWrite terms_write,
                                                 CompositeWrite postings_write,
                                                 CompositeWrite positions_write,
                                                 Schema schema)
    : terms_write_(std::make_unique<CompositeWrite>(std::move(terms_write))),
      postings_write_(std::make_unique<CompositeWrite>(std::move(postings_write))),
      positions_write_(std::make_unique<CompositeWrite>(std::move(positions_write))),
      schema_(std::move(schema)) {}

Result<FieldSerializer, IoError> InvertedIndexSerializer::new_field(
    Field field, uint64_t total_num_tokens, std::optional<FieldNormReader> fieldnorm_reader) {
    // All three sections are started even if the field keeps no positions; its `.pos` section is
    // then present but empty.
    CompositeWriter& terms = terms_write_->for_field(field.field_id());
    CompositeWriter& postings = postings_write_->for_field(field.field_id());
    CompositeWriter& positions = positions_write_->for_field(field.field_id());
    // Goes ahead of all postings and is not counted in the terms' ranges: a postings range of 0 to
    // 2 means bytes 8 to 10 of the section.
    QX_TRY(serialize<uint64_t>(total_num_tokens, postings));
    const IndexRecordOption record_option = record_option_of(schema_.get_field_entry(field));
    auto term_dictionary_builder = QX_TRY(TermDictionaryBuilder<Write*>::create(&terms));
    return FieldSerializer(std::move(term_dictionary_builder), postings, positions, record_option,
                           std::move(fieldnorm_reader), total_num_tokens);
}

Result<void, IoError> InvertedIndexSerializer::close() && {
    // Fields must be closed by now, since each composite's table goes behind its last section. The
    // first error returns without closing the files after it.
    QX_TRY(std::move(*terms_write_).close());
    QX_TRY(std::move(*postings_write_).close());
    QX_TRY(std::move(*positions_write_).close());
    return {};
}

}  // namespace quarrix
