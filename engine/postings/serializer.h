// Writes a new segment's inverted index: the term dictionaries (`.term`), postings (`.idx`) and
// positions (`.pos`), each a composite file with one section per field that has terms. A
// field's `.idx` section starts with its token count,
//
//   total_num_tokens: u64 LE | the postings of every term, in increasing key order
//
// and its `.pos` section holds the positions of every term, in the same order (empty for a
// field that keeps none). A term's TermInfo gives its byte ranges in both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/common/io.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/directory/composite_file.h"
#include "engine/fieldnorm/fieldnorm_reader.h"
#include "engine/positions/position_serializer.h"
#include "engine/postings/postings_serializer.h"
#include "engine/schema/field.h"
#include "engine/schema/schema.h"
#include "engine/termdict/term_dictionary_builder.h"
#include "engine/termdict/term_info.h"

namespace quarrix {

class Segment;

// Writes one field, term after term in increasing key order; used by one thread. It writes
// into its InvertedIndexSerializer's files, which must outlive it.
class FieldSerializer {
  public:
    // Opens a term and returns its ordinal in the field. `term_doc_freq` is the number of
    // documents that will be written for it, or 0 when unknown (it only feeds the block
    // maxima). A term still open stops the thread.
    Result<uint64_t, IoError> new_term(Bytes key, uint32_t term_doc_freq);
    // Documents of a term come in strictly increasing order. With positions, `deltas` has
    // exactly `term_freq` entries (otherwise the thread stops); without, it is empty and, for
    // a basic field, the frequency is ignored.
    void write_doc(DocId doc, uint32_t term_freq, std::span<const uint32_t> deltas);
    // Writes the open term's postings and positions and records its TermInfo; nothing when no
    // term is open.
    Result<void, IoError> close_term();
    // Closes the open term and finishes the field's term dictionary.
    Result<void, IoError> close() &&;

    IndexRecordOption record_option() const { return record_option_; }

  private:
    friend class InvertedIndexSerializer;

    FieldSerializer(TermDictionaryBuilder<Write*> term_dictionary_builder,
                    CompositeWriter& postings_write,
                    CompositeWriter& positions_write,
                    IndexRecordOption record_option,
                    std::optional<FieldNormReader> fieldnorm_reader,
                    uint64_t total_num_tokens);

    TermDictionaryBuilder<Write*> term_dictionary_builder_;
    IndexRecordOption record_option_;
    PostingsSerializer postings_serializer_;
    // Only for fields that keep positions.
    std::optional<PositionSerializer> positions_serializer_;
    TermInfo current_term_info_;
    bool term_open_ = false;
    uint64_t num_terms_ = 0;
};

// The three files of a new segment; used by one thread.
class InvertedIndexSerializer {
  public:
    // Creates the segment's `.term`, `.idx` and `.pos` files, in this order.
    static Result<InvertedIndexSerializer> open(const Segment& segment);
    InvertedIndexSerializer(CompositeWrite terms_write,
                            CompositeWrite postings_write,
                            CompositeWrite positions_write,
                            Schema schema);

    // Starts the field's section in each file; every field at most once. Block maxima need
    // the field's norms: without a reader they are all (0, 0).
    Result<FieldSerializer, IoError> new_field(Field field,
                                               uint64_t total_num_tokens,
                                               std::optional<FieldNormReader> fieldnorm_reader);
    // Writes the composite tables of `.term`, `.idx` and `.pos`, in this order, and
    // terminates the files.
    Result<void, IoError> close() &&;

  private:
    // Held through pointers: field serializers keep references to their writers.
    std::unique_ptr<CompositeWrite> terms_write_;
    std::unique_ptr<CompositeWrite> postings_write_;
    std::unique_ptr<CompositeWrite> positions_write_;
    Schema schema_;
};

}  // namespace quarrix
