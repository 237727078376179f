/*
 * Writes and reads a term's skip entries, one per full block, which let a reader pass over blocks
 * without decoding them. SkipReader stands on one block at a time: advance() adds the sizes of the
 * block it leaves to the running offsets, then reads the next entry. Documents that fill no block
 * form a tail without an entry, and behind the tail lies a finished state. seek() is a run of such
 * steps.
 */
#include "engine/postings/skip.h"

#include <algorithm>
#include <limits>

#include "engine/common/bitpack4x_kernels.h"
#include "engine/common/panic.h"
#include "engine/query/docset.h"

namespace quarrix {

namespace {

// Lowest byte first: 300 is written as 2C 01 00 00.
void push_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

}  // namespace

// Entries carry no tags or lengths; the reader knows from the record option alone which fields
// follow and in what order.
void SkipSerializer::write_doc(DocId last_doc, uint8_t doc_num_bits) {
    push_u32(buffer_, last_doc);
    buffer_.push_back(doc_num_bits);
}

void SkipSerializer::write_term_freq(uint8_t tf_num_bits) {
    buffer_.push_back(tf_num_bits);
}

void SkipSerializer::write_total_term_freq(uint32_t tf_sum) {
    push_u32(buffer_, tf_sum);
}

void SkipSerializer::write_blockwand_max(uint8_t fieldnorm_id, uint32_t term_freq) {
    buffer_.push_back(fieldnorm_id);
    // Capped to fit one byte: 300 is stored as 255, where a bare cast would store 44 and
    // understate the maximum.
    buffer_.push_back(static_cast<uint8_t>(std::min<uint32_t>(term_freq, 255)));
}

SkipReader::SkipReader(OwnedBytes skip_data, uint32_t doc_freq, IndexRecordOption option)
    : last_doc_in_block_(doc_freq >= bitpack4x::BLOCK_LEN ? 0 : TERMINATED_DOC),
      data_(std::move(skip_data)),
      option_(option),
      remaining_docs_(doc_freq) {
    // Stands only for a term without a full block; otherwise read_block_info() replaces the whole
    // block info.
    block_info_.tail_num_docs = doc_freq;
    if (doc_freq >= bitpack4x::BLOCK_LEN) {
        read_block_info();
    }
}

void SkipReader::read_block_info() {
    switch (option_) {
        case IndexRecordOption::Basic:
            return read_block_info_as<IndexRecordOption::Basic>();
        case IndexRecordOption::Freq:
            return read_block_info_as<IndexRecordOption::Freq>();
        case IndexRecordOption::Position:
            return read_block_info_as<IndexRecordOption::Position>();
    }
}

template <IndexRecordOption OPTION>
void SkipReader::read_block_info_as() {
    using Entry = SkipEntry<OPTION>;
    // The entry is read through a raw pointer, so its length is checked first.
    QX_CHECK(data_.len() >= Entry::LEN, "Corrupted postings: a skip entry is cut short");
    const Entry entry{data_.data()};
    BlockInfo info;
    info.bitpacked = true;
    last_doc_in_block_ = entry.last_doc();
    info.doc_num_bits = entry.doc_num_bits();
    info.tf_num_bits = entry.tf_num_bits();
    info.tf_sum = entry.tf_sum();
    info.block_wand_fieldnorm_id = entry.block_max_fieldnorm_id();
    info.block_wand_term_freq = entry.block_max_term_freq();
    block_info_ = info;
    data_.advance(Entry::LEN);
}

void SkipReader::enter_tail() {
    // The tail's real last document is not in the skip data. TERMINATED_DOC makes seek() stop here
    // for any target up to it.
    last_doc_in_block_ = TERMINATED_DOC;
    block_info_ = BlockInfo{};
    block_info_.tail_num_docs = remaining_docs_;
}

// Ends on an empty tail that is not bitpacked, so a further advance() comes back here and changes
// nothing.
void SkipReader::finish() {
    byte_offset_ = std::numeric_limits<uint64_t>::max();
    last_doc_in_previous_block_ = TERMINATED_DOC;
    remaining_docs_ = 0;
    enter_tail();
}

void SkipReader::advance() {
    if (!block_info_.bitpacked) {
        finish();
        return;
    }
    // The offsets need the sizes of the block being left, so they are updated before block_info_
    // is replaced below.
    byte_offset_ += bitpack4x::packed_len(block_info_.doc_num_bits) +
                    bitpack4x::packed_len(block_info_.tf_num_bits);
    position_offset_ += block_info_.tf_sum;
    last_doc_in_previous_block_ = last_doc_in_block_;
    // With blocks of 128, a term of 300 documents goes from 300 to 172, which reads the second
    // entry, and then to 44, which is the tail.
    remaining_docs_ -= static_cast<uint32_t>(bitpack4x::BLOCK_LEN);
    if (remaining_docs_ >= bitpack4x::BLOCK_LEN) {
        read_block_info();
    } else {
        enter_tail();
    }
}

bool SkipReader::seek(DocId target) {
    // False tells the caller that the reader did not move: the target is not past the current
    // block.
    if (last_doc_in_block_ >= target) {
        return false;
    }
    // The tail ends the walk even for a target above TERMINATED_DOC.
    do {
        advance();
    } while (last_doc_in_block_ < target && block_info_.bitpacked);
    return true;
}

}  // namespace quarrix
