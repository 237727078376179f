// The inverted index of one field of one segment: its term dictionary and its sections of the
// `.idx` and `.pos` files.
//
//   .idx sub-file of the field:  total_num_tokens: u64 LE | postings of every term
//   .pos sub-file of the field:  positions of every term (empty without positions)
//
// A term's TermInfo gives its byte ranges in the two, the postings range counted from the
// first byte after total_num_tokens.
#pragma once

#include <cstdint>

#include "engine/common/io_error.h"
#include "engine/common/owned_bytes.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/postings/block_segment_postings.h"
#include "engine/postings/segment_postings.h"
#include "engine/schema/field_type.h"
#include "engine/schema/term.h"
#include "engine/termdict/term_dictionary.h"

namespace quarrix {

// Immutable; copies share the bytes and stay valid after the segment reader is gone.
class InvertedIndexReader {
  public:
    // A postings sub-file shorter than its 8-byte token count is an unexpected end of file.
    // `max_doc` is the segment's: no posting may name a document at or past it.
    static Result<InvertedIndexReader, IoError> open(TermDictionary term_dictionary,
                                                     const FileSlice& postings_file,
                                                     FileSlice positions_file,
                                                     IndexRecordOption record_option,
                                                     DocId max_doc);
    // No terms, no postings, 0 tokens.
    static InvertedIndexReader empty(IndexRecordOption record_option);

    const TermDictionary& term_dictionary() const { return term_dictionary_; }
    IndexRecordOption record_option() const { return record_option_; }
    // The tokens indexed in this field over the segment.
    uint64_t total_num_tokens() const { return total_num_tokens_; }
    // The term's documents, deleted ones included; 0 for an absent term.
    uint32_t doc_freq(const Term& term) const;
    // The term's TermInfo, none when the dictionary lacks it.
    std::optional<TermInfo> get_term_info(const Term& term) const;

    // The bytes of a term's postings and positions. A range reaching past its section is
    // DataCorruption: the dictionary and the postings disagree.
    Result<OwnedBytes> postings_bytes(const TermInfo& info) const;
    Result<OwnedBytes> positions_bytes(const TermInfo& info) const;

    // The term's postings, decoded as far as the field's and the requested options allow.
    // Bytes that do not lay out doc_freq documents below max_doc, or (with positions) as many
    // positions as the frequencies sum to, are an invalid-data error or DataCorruption.
    Result<BlockSegmentPostings> block_postings_from_terminfo(
        const TermInfo& info, IndexRecordOption requested_option) const;
    // With positions when both the field and the request have them.
    Result<SegmentPostings> read_postings_from_terminfo(const TermInfo& info,
                                                        IndexRecordOption requested_option) const;
    // None when the dictionary lacks the term. Deleted documents are included.
    Result<std::optional<SegmentPostings>> read_postings(const Term& term,
                                                         IndexRecordOption requested_option) const;
    // The same; named for the callers that apply deletes themselves.
    Result<std::optional<SegmentPostings>> read_postings_no_deletes(
        const Term& term, IndexRecordOption requested_option) const {
        return read_postings(term, requested_option);
    }

    const FileSlice& postings_file() const { return postings_; }
    const FileSlice& positions_file() const { return positions_; }

  private:
    InvertedIndexReader(TermDictionary term_dictionary,
                        FileSlice postings,
                        FileSlice positions,
                        IndexRecordOption record_option,
                        uint64_t total_num_tokens,
                        DocId max_doc)
        : term_dictionary_(std::move(term_dictionary)),
          postings_(std::move(postings)),
          positions_(std::move(positions)),
          record_option_(record_option),
          total_num_tokens_(total_num_tokens),
          max_doc_(max_doc) {}

    TermDictionary term_dictionary_;
    // After the token count.
    FileSlice postings_;
    FileSlice positions_;
    IndexRecordOption record_option_;
    uint64_t total_num_tokens_;
    DocId max_doc_;
};

}  // namespace quarrix
