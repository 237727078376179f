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

// One serialised skip entry of a field recording OPTION, read in place: the engine's readers
// of the layout above go through it.
template <IndexRecordOption OPTION>
struct SkipEntry {
    static constexpr size_t LEN = skip_entry_len(OPTION);

    const uint8_t* at;

    DocId last_doc() const { return u32_at(0); }
    uint8_t doc_num_bits() const { return at[4]; }
    // 0 without frequencies.
    uint8_t tf_num_bits() const { return OPTION == IndexRecordOption::Basic ? 0 : at[5]; }
    // 0 without positions.
    uint32_t tf_sum() const { return OPTION == IndexRecordOption::Position ? u32_at(6) : 0; }
    // The block maximum; 0 and 0 without frequencies. The stored frequency says only "255 or
    // more": the largest u32 keeps the bound computed from it an upper bound.
    uint8_t block_max_fieldnorm_id() const {
        return OPTION == IndexRecordOption::Basic ? 0 : at[LEN - 2];
    }
    uint32_t block_max_term_freq() const {
        if constexpr (OPTION == IndexRecordOption::Basic) {
            return 0;
        } else {
            const uint8_t stored = at[LEN - 1];
            return stored == 255 ? std::numeric_limits<uint32_t>::max() : stored;
        }
    }
    // The bytes of the entry's packed block.
    uint64_t block_len() const {
        return bitpack4x::packed_len(doc_num_bits()) + bitpack4x::packed_len(tf_num_bits());
    }

  private:
    uint32_t u32_at(size_t offset) const {
        return static_cast<uint32_t>(at[offset]) | static_cast<uint32_t>(at[offset + 1]) << 8 |
               static_cast<uint32_t>(at[offset + 2]) << 16 |
               static_cast<uint32_t>(at[offset + 3]) << 24;
    }
};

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
    template <IndexRecordOption OPTION>
    void read_block_info_as();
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
    using Entry = SkipEntry<OPTION>;
    // The entries of the full blocks after this one; fewer in data too short for them, where
    // read_block_info below stops the thread as advance would.
    const size_t following =
        std::min<size_t>(remaining_docs_ / bitpack4x::BLOCK_LEN - 1, data_.len() / Entry::LEN);
    const uint8_t* const entries = data_.data();
    uint64_t bytes = bitpack4x::packed_len(block_info_.doc_num_bits) +
                     bitpack4x::packed_len(block_info_.tf_num_bits);
    uint64_t positions = block_info_.tf_sum;
    size_t passed = 0;
    for (; passed < following; ++passed) {
        const Entry entry{entries + passed * Entry::LEN};
        if (!passes(entry.block_max_fieldnorm_id(), entry.block_max_term_freq())) {
            break;
        }
        bytes += entry.block_len();
        positions += entry.tf_sum();
    }
    if (passed > 0) {
        last_doc_in_block_ = Entry{entries + (passed - 1) * Entry::LEN}.last_doc();
    }
    last_doc_in_previous_block_ = last_doc_in_block_;
    byte_offset_ += bytes;
    position_offset_ += positions;
    remaining_docs_ -= static_cast<uint32_t>(bitpack4x::BLOCK_LEN * (passed + 1));
    data_.advance(passed * Entry::LEN);
    if (remaining_docs_ >= bitpack4x::BLOCK_LEN) {
        read_block_info();
    } else {
        enter_tail();
    }
    return true;
}

}  // namespace quarrix
