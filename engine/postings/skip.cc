#include "engine/postings/skip.h"

#include <algorithm>
#include <limits>

#include "engine/common/bitpack4x_kernels.h"
#include "engine/common/panic.h"
#include "engine/query/docset.h"

namespace quarrix {

namespace {

void push_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

}  // namespace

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
    buffer_.push_back(static_cast<uint8_t>(std::min<uint32_t>(term_freq, 255)));
}

SkipReader::SkipReader(OwnedBytes skip_data, uint32_t doc_freq, IndexRecordOption option)
    : last_doc_in_block_(doc_freq >= bitpack4x::BLOCK_LEN ? 0 : TERMINATED_DOC),
      data_(std::move(skip_data)),
      option_(option),
      remaining_docs_(doc_freq) {
    block_info_.tail_num_docs = doc_freq;
    if (doc_freq >= bitpack4x::BLOCK_LEN) {
        read_block_info();
    }
}

void SkipReader::read_block_info() {
    const size_t len = skip_entry_len(option_);
    QX_CHECK(data_.len() >= len, "Corrupted postings: a skip entry is cut short");
    const uint8_t* at = data_.data();
    BlockInfo info;
    info.bitpacked = true;
    last_doc_in_block_ = read_u32(at);
    info.doc_num_bits = at[4];
    switch (option_) {
        case IndexRecordOption::Basic:
            break;
        case IndexRecordOption::Freq:
            info.tf_num_bits = at[5];
            info.block_wand_fieldnorm_id = at[6];
            info.block_wand_term_freq = decode_block_wand_term_freq(at[7]);
            break;
        case IndexRecordOption::Position:
            info.tf_num_bits = at[5];
            info.tf_sum = read_u32(at + 6);
            info.block_wand_fieldnorm_id = at[10];
            info.block_wand_term_freq = decode_block_wand_term_freq(at[11]);
            break;
    }
    block_info_ = info;
    data_.advance(len);
}

void SkipReader::enter_tail() {
    last_doc_in_block_ = TERMINATED_DOC;
    block_info_ = BlockInfo{};
    block_info_.tail_num_docs = remaining_docs_;
}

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
    byte_offset_ += bitpack4x::packed_len(block_info_.doc_num_bits) +
                    bitpack4x::packed_len(block_info_.tf_num_bits);
    position_offset_ += block_info_.tf_sum;
    last_doc_in_previous_block_ = last_doc_in_block_;
    remaining_docs_ -= static_cast<uint32_t>(bitpack4x::BLOCK_LEN);
    if (remaining_docs_ >= bitpack4x::BLOCK_LEN) {
        read_block_info();
    } else {
        enter_tail();
    }
}

bool SkipReader::seek(DocId target) {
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
