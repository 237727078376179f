// Reads one term's postings (layout in postings_serializer.h) a block of up to 128 documents at
// a time, stepping over whole blocks through the skip entries, and bounds the BM25 scores of a
// block for block-max pruning.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "engine/common/bitpack4x_kernels.h"
#include "engine/common/block_bitpacker4x.h"
#include "engine/common/io_error.h"
#include "engine/common/owned_bytes.h"
#include "engine/common/result.h"
#include "engine/fieldnorm/fieldnorm_reader.h"
#include "engine/postings/skip.h"
#include "engine/query/bm25.h"
#include "engine/query/docset.h"
#include "engine/schema/field_type.h"

namespace quarrix {

// What is done with the frequencies of a field's postings.
enum class FreqReadingOption : uint8_t {
    NoFreq,    // The field records none.
    SkipFreq,  // They are there, but stepped over.
    ReadFreq,  // They are decoded with the documents.
};

// From the field's record option and the one asked for.
FreqReadingOption freq_reading_option(IndexRecordOption record_option,
                                      IndexRecordOption requested_option);

struct SkipsAndPostings {
    // None for fewer than 128 documents.
    std::optional<OwnedBytes> skips;
    OwnedBytes postings;
};

// Cuts a term's bytes after the skip data, whose VInt length leads them for 128 documents or
// more. A VInt cut short is the invalid-data error "Reach end of buffer while reading VInt"; a
// length beyond the data is invalid data too.
Result<SkipsAndPostings, IoError> split_into_skips_and_postings(uint32_t doc_freq,
                                                                OwnedBytes bytes);

// A plain value, owned by one thread; copies share the bytes.
class BlockSegmentPostings {
  public:
    // Opens on the first block, decoded. A slice that cannot be read is its error. Invalid
    // data: more documents than `max_doc`, skip data that is not one entry per full block,
    // blocks running past the bytes, a first block that does not decode to documents below
    // max_doc; with positions asked for, a last block that does not decode. A later block is
    // checked when it is decoded (its skip entry's widths and last document against the
    // previous one and max_doc, its decoded documents against its skip entry, a tail's
    // VInts): a damaged one ends the postings, as advance and seek have no error to return.
    static Result<BlockSegmentPostings, IoError> open(uint32_t doc_freq,
                                                      const FileSlice& data,
                                                      IndexRecordOption record_option,
                                                      IndexRecordOption requested_option,
                                                      DocId max_doc = TERMINATED_DOC);
    // No document: every slot TERMINATED_DOC, every frequency 1.
    static BlockSegmentPostings empty();

    // The decoded block's documents: 128, fewer in the tail, none once exhausted.
    std::span<const DocId> docs() const { return doc_decoder_.output(); }
    // All 128 slots; those past the documents hold TERMINATED_DOC.
    const std::array<uint32_t, bitpack4x::BLOCK_LEN>& full_docs() const {
        return doc_decoder_.full_output();
    }
    DocId doc(size_t index) const { return doc_decoder_.output(index); }
    // The frequencies of docs(); all 1 unless they are read.
    std::span<const uint32_t> freqs() const;
    uint32_t freq(size_t index) const {
        return freq_reading_ == FreqReadingOption::ReadFreq ? freq_decoder_.output(index) : 1;
    }
    // A width the frequencies of docs() fit in: a full block's packed one, 32 for a tail.
    uint8_t freq_num_bits() const { return freq_num_bits_; }
    size_t block_len() const { return doc_decoder_.output_len(); }
    uint32_t doc_freq() const { return doc_freq_; }
    // When opened for positions: the term's frequencies summed as the skip entries and the
    // last block give them, the number of its positions. 0 otherwise.
    uint64_t total_term_freq() const { return total_term_freq_; }
    FreqReadingOption freq_reading() const { return freq_reading_; }

    // The next block, decoded.
    void advance();
    // Moves to the block that may hold `target` (the first whose last document is ≥ target)
    // and decodes it.
    void seek(DocId target);
    // Moves only the skip entries, as seek does; the block under them is decoded by the next
    // seek or load_block. Inline up to the common case of a target in the current block:
    // block-max WAND asks it of every member of every pivot group.
    void shallow_seek(DocId target) {
        if (skip_reader_.last_doc_in_block() >= target) {
            return;
        }
        if (skip_reader_.seek(target)) {
            block_max_score_cache_.reset();
        }
    }
    // Moves the skip entries alone over the full blocks whose stored maximum scores below
    // `threshold` under `weight`, as shallow seeks past each block's last document would, but
    // without a seek per block: a very common term passes over most of its blocks so. Stops
    // on the first block that may beat the threshold, or on the tail; true when it moved.
    bool skip_blocks_scoring_below(float threshold, const Bm25Weight& weight) {
        const bool moved =
            skip_reader_.advance_while([&](uint8_t fieldnorm_id, uint32_t term_freq) {
                return weight.score(fieldnorm_id, term_freq) < threshold;
            });
        if (moved) {
            block_max_score_cache_.reset();
        }
        return moved;
    }
    // Decodes the block under the skip entries unless it already is.
    void load_block();
    bool block_is_loaded() const { return loaded_offset_ == skip_reader_.byte_offset(); }

    // An upper bound of the scores in the block under the skip entries: its stored maximum
    // for a full block; for the tail, the best score of its documents once decoded, and the
    // weight's max_score before. Cached until the skip entries move.
    float block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& weight) {
        if (block_max_score_cache_) {
            return *block_max_score_cache_;
        }
        return compute_block_max_score(fieldnorm_reader, weight);
    }

    const SkipReader& skip_reader() const { return skip_reader_; }

  private:
    BlockSegmentPostings(uint32_t doc_freq,
                         OwnedBytes postings,
                         SkipReader skip_reader,
                         FreqReadingOption freq_reading,
                         DocId max_doc);

    float compute_block_max_score(const FieldNormReader& fieldnorm_reader,
                                  const Bm25Weight& weight);
    // False for a skip entry out of order or out of the segment, or a decoded block that does
    // not end on its last document.
    bool load_bitpacked_block(const BlockInfo& info, uint64_t offset);
    // False for a tail whose VInts are cut short or whose documents reach max_doc.
    bool load_tail(uint32_t num_docs, uint64_t offset);
    // Decodes the block under the skip entries; false when it is damaged.
    bool decode_block();
    // The frequencies of the tail summed, decoding it on a copy when it is not this block.
    Result<uint64_t, IoError> tail_term_freq() const;
    Bytes block_data(uint64_t offset) const;

    BlockDecoder doc_decoder_;
    BlockDecoder freq_decoder_;
    FreqReadingOption freq_reading_;
    uint32_t doc_freq_;
    DocId max_doc_;
    // Only counted when positions are read.
    uint64_t total_term_freq_ = 0;
    // The term's bytes after its skip data.
    OwnedBytes postings_;
    SkipReader skip_reader_;
    // Byte offset of the decoded block; none at first.
    std::optional<uint64_t> loaded_offset_;
    std::optional<float> block_max_score_cache_;
    uint8_t freq_num_bits_ = 32;
};

}  // namespace quarrix
