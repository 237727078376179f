// Skip entries of a term's postings: one fixed-size record per full block of 128 documents, all
// of them ahead of the blocks, so that a reader can step over whole blocks without decoding:
//
//   basic     last doc: u32 LE | doc width: u8                                          5 bytes
//   freq      last doc: u32 LE | doc width: u8 | tf width: u8 | max id: u8 | max tf: u8  8 bytes
//   position  last doc: u32 LE | doc width: u8 | tf width: u8 | tf sum: u32 LE
//             | max id: u8 | max tf: u8                                                12 bytes
//
// (max id, max tf) is the block maximum: the field-norm id and frequency (capped at 255) of the
// block's document with the largest BM25 frequency factor.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/schema/field_type.h"

namespace quarrix {

using DocId = uint32_t;

// Bytes of one skip entry for a field recording `option`.
constexpr size_t skip_entry_len(IndexRecordOption option) {
    switch (option) {
        case IndexRecordOption::Basic:
            return 5;
        case IndexRecordOption::Freq:
            return 8;
        case IndexRecordOption::Position:
            return 12;
    }
    return 5;
}

// Collects the skip entries of one term while its blocks are written.
class SkipSerializer {
  public:
    void write_doc(DocId last_doc, uint8_t doc_num_bits);
    void write_term_freq(uint8_t tf_num_bits);
    void write_total_term_freq(uint32_t tf_sum);
    // The frequency is stored capped at 255.
    void write_blockwand_max(uint8_t fieldnorm_id, uint32_t term_freq);

    Bytes data() const { return buffer_; }
    void clear() { buffer_.clear(); }

  private:
    std::vector<uint8_t> buffer_;
};

// What the reader knows of the block under it: a full bit-packed block with its skip entry, or
// the VInt tail of fewer than 128 documents (possibly none).
struct BlockInfo {
    bool bitpacked = false;
    uint8_t doc_num_bits = 0;
    uint8_t tf_num_bits = 0;
    uint32_t tf_sum = 0;
    uint8_t block_wand_fieldnorm_id = 0;
    // 4294967295 when the stored byte was 255: the frequency was 255 or more.
    uint32_t block_wand_term_freq = 0;
    // Documents of the tail; unused for a bit-packed block.
    uint32_t tail_num_docs = 0;
};

// Walks the skip entries of one term. Past the full blocks it sits on the tail, whose last
// document is TERMINATED_DOC; advancing from the tail leaves a tail of 0 documents.
class SkipReader {
  public:
    // `skip_data` holds at least one entry per full block of `doc_freq` documents (a shorter
    // one stops the thread when an entry is read; BlockSegmentPostings::open checks it);
    // empty for fewer than 128 documents.
    SkipReader(OwnedBytes skip_data, uint32_t doc_freq, IndexRecordOption option);

    // Advances while the block's last document is below `target`; true when it moved.
    bool seek(DocId target);
    void advance();
    // Straight to where advancing from the tail leads: no document left.
    void finish();

    // The block's last document; TERMINATED_DOC for the tail.
    DocId last_doc_in_block() const { return last_doc_in_block_; }
    // The last document before the block: the initial value of its deltas (0 at the start).
    DocId last_doc_in_previous_block() const { return last_doc_in_previous_block_; }
    const BlockInfo& block_info() const { return block_info_; }
    // Where the block starts in the term's postings after the skip data; u64 max once the
    // tail has been passed.
    uint64_t byte_offset() const { return byte_offset_; }
    // Positions of the term before the block.
    uint64_t position_offset() const { return position_offset_; }
    // Documents of this block and the following ones.
    uint32_t remaining_docs() const { return remaining_docs_; }

  private:
    void read_block_info();
    void enter_tail();

    DocId last_doc_in_block_;
    DocId last_doc_in_previous_block_ = 0;
    OwnedBytes data_;
    IndexRecordOption option_;
    BlockInfo block_info_;
    uint64_t byte_offset_ = 0;
    uint32_t remaining_docs_;
    uint64_t position_offset_ = 0;
};

}  // namespace quarrix
