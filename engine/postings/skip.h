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

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/common/bitpack4x_kernels.h"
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
    // Advances over the full blocks, this one first, whose stored maximum satisfies
    // `passes(fieldnorm_id, term_freq)` (0 and 0 for a field without frequencies), as advance
    // would one by one, and stops on the first that fails or on the tail; true when it moved.
    // A very common term passes most of its blocks so at every query: the entries after this
    // one are read in place, without filling a BlockInfo for each.
    template <class Passes>
    bool advance_while(Passes&& passes) {
        switch (option_) {
            case IndexRecordOption::Basic:
                return advance_while_as<IndexRecordOption::Basic>(passes);
            case IndexRecordOption::Freq:
                return advance_while_as<IndexRecordOption::Freq>(passes);
            case IndexRecordOption::Position:
                return advance_while_as<IndexRecordOption::Position>(passes);
        }
        return false;
    }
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
    static uint32_t read_u32(const uint8_t* at) {
        return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
               static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    }
    // The byte stored for a block maximum's frequency says only "255 or more"; the largest
    // u32 keeps the bound computed from it an upper bound.
    static uint32_t decode_block_wand_term_freq(uint8_t stored) {
        return stored == 255 ? std::numeric_limits<uint32_t>::max() : stored;
    }

    template <IndexRecordOption OPTION, class Passes>
    bool advance_while_as(Passes& passes);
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

template <IndexRecordOption OPTION, class Passes>
bool SkipReader::advance_while_as(Passes& passes) {
    if (!block_info_.bitpacked ||
        !passes(block_info_.block_wand_fieldnorm_id, block_info_.block_wand_term_freq)) {
        return false;
    }
    constexpr size_t ENTRY_LEN = skip_entry_len(OPTION);
    constexpr size_t MAX_ID_AT = OPTION == IndexRecordOption::Position ? 10 : 6;
    // The entries of the full blocks after this one; fewer in data too short for them, where
    // read_block_info below stops the thread as advance would.
    const size_t following =
        std::min<size_t>(remaining_docs_ / bitpack4x::BLOCK_LEN - 1, data_.len() / ENTRY_LEN);
    const uint8_t* const entries = data_.data();
    uint64_t bytes = bitpack4x::packed_len(block_info_.doc_num_bits) +
                     bitpack4x::packed_len(block_info_.tf_num_bits);
    uint64_t positions = block_info_.tf_sum;
    size_t passed = 0;
    for (; passed < following; ++passed) {
        const uint8_t* const at = entries + passed * ENTRY_LEN;
        uint8_t fieldnorm_id = 0;
        uint32_t term_freq = 0;
        if constexpr (OPTION != IndexRecordOption::Basic) {
            fieldnorm_id = at[MAX_ID_AT];
            term_freq = decode_block_wand_term_freq(at[MAX_ID_AT + 1]);
        }
        if (!passes(fieldnorm_id, term_freq)) {
            break;
        }
        bytes += bitpack4x::packed_len(at[4]);
        if constexpr (OPTION != IndexRecordOption::Basic) {
            bytes += bitpack4x::packed_len(at[5]);
        }
        if constexpr (OPTION == IndexRecordOption::Position) {
            positions += read_u32(at + 6);
        }
    }
    if (passed > 0) {
        last_doc_in_block_ = read_u32(entries + (passed - 1) * ENTRY_LEN);
    }
    last_doc_in_previous_block_ = last_doc_in_block_;
    byte_offset_ += bytes;
    position_offset_ += positions;
    remaining_docs_ -= static_cast<uint32_t>(bitpack4x::BLOCK_LEN * (passed + 1));
    data_.advance(passed * ENTRY_LEN);
    if (remaining_docs_ >= bitpack4x::BLOCK_LEN) {
        read_block_info();
    } else {
        enter_tail();
    }
    return true;
}

}  // namespace quarrix
