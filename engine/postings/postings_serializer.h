// Writes the postings of one field's terms, term after term, into the field's `.idx` section.
// A term with n documents:
//
//   [n ≥ 128: skip length: VInt | skip entries (skip.h), one per full block]
//   full block k = 0 … n/128 − 1:
//       doc block: 128 ids, sorted four-lane form, deltas from block k − 1's last id (0 first)
//       [freq, position: tf block: 128 frequencies, unsorted four-lane form]
//   tail of n mod 128 documents (possibly none):
//       each id as a VInt of its difference from the previous one | [each frequency as a VInt]
//
// The skip data must precede the blocks, so a term's bytes wait in memory until it closes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/common/bitpack4x_kernels.h"
#include "engine/common/block_bitpacker4x.h"
#include "engine/common/io.h"
#include "engine/common/result.h"
#include "engine/fieldnorm/fieldnorm_reader.h"
#include "engine/postings/skip.h"
#include "engine/query/bm25.h"
#include "engine/schema/field_type.h"

namespace quarrix {

class PostingsSerializer {
  public:
    // `output` receives the terms' bytes and must outlive the serializer. Block maxima are
    // computed only for freq and position fields that have a field-norm reader over at least
    // one document; the field's average norm is total_num_tokens / the reader's documents.
    PostingsSerializer(Write& output,
                       IndexRecordOption option,
                       std::optional<FieldNormReader> fieldnorm_reader,
                       uint64_t total_num_tokens);

    // `term_doc_freq` is the number of documents that will be written, or 0 when unknown; it
    // only feeds the BM25 weight of the block maxima.
    void new_term(uint32_t term_doc_freq);
    // Documents come in strictly increasing order; the frequency is ignored for basic fields.
    void write_doc(DocId doc, uint32_t term_freq);
    // Writes the term's skip data, blocks and tail to the output.
    Result<void, IoError> close_term();

    // Bytes written to the output so far.
    uint64_t written_bytes() const { return written_bytes_; }
    // Documents written for the current term.
    uint32_t term_num_docs() const { return term_num_docs_; }
    float average_fieldnorm() const { return average_fieldnorm_; }

  private:
    void write_block();
    // The (field-norm id, frequency) of the block's document with the largest BM25 frequency
    // factor, the later one on a tie; (0, 0) without a BM25 weight.
    std::pair<uint8_t, uint32_t> block_max();
    const Bm25Weight* bm25_weight();

    Write& output_;
    uint64_t written_bytes_ = 0;
    IndexRecordOption option_;
    std::optional<FieldNormReader> fieldnorm_reader_;
    float average_fieldnorm_ = 0.0f;

    DocId last_doc_in_previous_block_ = 0;
    alignas(16) std::array<uint32_t, bitpack4x::BLOCK_LEN> block_docs_{};
    alignas(16) std::array<uint32_t, bitpack4x::BLOCK_LEN> block_freqs_{};
    size_t block_len_ = 0;
    uint32_t term_num_docs_ = 0;
    SkipSerializer skip_;
    std::vector<uint8_t> postings_;
    BlockEncoder encoder_;

    // The term's weight is built at its first full block: only c matters for the maxima, and
    // most terms never fill a block.
    uint32_t term_doc_freq_ = 0;
    bool weight_resolved_ = false;
    std::optional<Bm25Weight> bm25_weight_;
};

}  // namespace quarrix
