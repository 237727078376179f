#include "engine/postings/segment_postings.h"

namespace quarrix {

DocId SegmentPostings::advance() {
    if (cur_ == bitpack4x::BLOCK_LEN - 1) {
        cur_ = 0;
        block_.advance();
    } else {
        ++cur_;
    }
    return doc();
}

DocId SegmentPostings::seek(DocId target) {
    if (doc() >= target) {
        return doc();
    }
    block_.seek(target);
    // Branch-free search for the first slot ≥ target. The block's last document is ≥ target
    // and a tail is padded with TERMINATED_DOC, so the slot exists.
    const std::array<uint32_t, bitpack4x::BLOCK_LEN>& docs = block_.full_docs();
    size_t start = 0;
    for (size_t half = bitpack4x::BLOCK_LEN / 2; half > 0; half /= 2) {
        start += docs[start + half - 1] < target ? half : 0;
    }
    cur_ = start;
    return doc();
}

void SegmentPostings::positions_with_offset(uint32_t offset, std::vector<uint32_t>& output) {
    if (!position_reader_) {
        output.clear();
        return;
    }
    const uint32_t term_freq = this->term_freq();
    uint64_t read_offset = block_.skip_reader().position_offset();
    for (size_t i = 0; i < cur_; ++i) {
        read_offset += block_.freq(i);
    }
    output.resize(term_freq);
    position_reader_->read(read_offset, output);
    uint32_t position = offset;
    for (uint32_t& entry : output) {
        position += entry;
        entry = position;
    }
}

}  // namespace quarrix
