#include "engine/postings/segment_postings.h"

#include <algorithm>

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

DocId SegmentPostings::seek_in_another_block(DocId target) {
    const std::array<uint32_t, bitpack4x::BLOCK_LEN>& docs = block_.full_docs();
    block_.seek(target);
    // Branch-free search for the first slot ≥ target. The block's last document is ≥ target
    // and a tail is padded with TERMINATED_DOC, so the slot exists.
    size_t start = 0;
    for (size_t half = bitpack4x::BLOCK_LEN / 2; half > 0; half /= 2) {
        start += docs[start + half - 1] < target ? half : 0;
    }
    cur_ = start;
    return doc();
}

uint64_t SegmentPostings::position_offset_of_current() {
    const uint64_t block_byte_offset = block_.skip_reader().byte_offset();
    if (summed_.block_byte_offset != block_byte_offset || summed_.slot > cur_) {
        summed_ = SummedFreqs{block_byte_offset, 0, 0};
    }
    const std::span<const uint32_t> freqs = block_.freqs();
    uint64_t sum = summed_.sum;
    for (size_t i = summed_.slot; i < cur_; ++i) {
        sum += freqs[i];
    }
    summed_.slot = cur_;
    summed_.sum = sum;
    return block_.skip_reader().position_offset() + sum;
}

void SegmentPostings::positions_with_offset(uint32_t offset, std::vector<uint32_t>& output) {
    if (!position_reader_) {
        output.clear();
        return;
    }
    const uint64_t read_offset = position_offset_of_current();
    // The term's positions were counted against its frequencies when it was opened, but a
    // damaged frequency block can still claim billions: the document then gets the positions
    // that are there, none past the term's last.
    const uint64_t num_deltas = position_reader_->num_deltas();
    const uint64_t available = read_offset < num_deltas ? num_deltas - read_offset : 0;
    output.resize(std::min<uint64_t>(term_freq(), available));
    position_reader_->read_summed(read_offset, offset, output);
}

}  // namespace quarrix
