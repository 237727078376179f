/*
 * Collects a term's documents in blocks of 128 and packs each block as it fills, the packed bytes
 * going to one buffer and the block's skip entry to another. Closing the term encodes the unfilled
 * rest as VInts and sends both buffers to the output, skip data first. For each term the calls run
 * new_term(), write_doc() per document, then close_term(). The BM25 weight behind the block maxima
 * is built on demand and kept until the term closes.
 */
#include "engine/postings/postings_serializer.h"

#include <span>

#include "engine/common/vint.h"

namespace quarrix {

PostingsSerializer::PostingsSerializer(Write& output,
                                       IndexRecordOption option,
                                       std::optional<FieldNormReader> fieldnorm_reader,
                                       uint64_t total_num_tokens)
    : output_(output), option_(option), fieldnorm_reader_(std::move(fieldnorm_reader)) {
    // Over a reader of no documents this is a floating-point division by zero; bm25_weight() tests
    // num_docs() before it uses the average.
    if (fieldnorm_reader_) {
        average_fieldnorm_ = static_cast<float>(total_num_tokens) /
                             static_cast<float>(fieldnorm_reader_->num_docs());
    }
}

// Leaves skip_ and postings_ alone: close_term() empties them, so the previous term must be closed
// first.
void PostingsSerializer::new_term(uint32_t term_doc_freq) {
    block_len_ = 0;
    term_num_docs_ = 0;
    last_doc_in_previous_block_ = 0;
    term_doc_freq_ = term_doc_freq;
    weight_resolved_ = false;
    bm25_weight_.reset();
}

void PostingsSerializer::write_doc(DocId doc, uint32_t term_freq) {
    ++term_num_docs_;
    block_docs_[block_len_] = doc;
    block_freqs_[block_len_] = term_freq;
    ++block_len_;
    if (block_len_ == bitpack4x::BLOCK_LEN) {
        write_block();
    }
}

const Bm25Weight* PostingsSerializer::bm25_weight() {
    // The flag tells "not tried yet" from "tried, and there is none", so a term without a weight
    // does not repeat the test at each block.
    if (!weight_resolved_) {
        weight_resolved_ = true;
        if (has_freq(option_) && fieldnorm_reader_ && fieldnorm_reader_->num_docs() != 0) {
            bm25_weight_ = Bm25Weight::for_one_term(term_doc_freq_, fieldnorm_reader_->num_docs(),
                                                    average_fieldnorm_);
        }
    }
    return bm25_weight_ ? &*bm25_weight_ : nullptr;
}

std::pair<uint8_t, uint32_t> PostingsSerializer::block_max() {
    const Bm25Weight* weight = bm25_weight();
    if (weight == nullptr) {
        return {0, 0};
    }
    std::pair<uint8_t, uint32_t> best{0, 0};
    float best_factor = -1.0f;
    for (size_t i = 0; i < block_len_; ++i) {
        const uint8_t fieldnorm_id = fieldnorm_reader_->fieldnorm_id(block_docs_[i]);
        const float factor = weight->term_freq_factor(fieldnorm_id, block_freqs_[i]);
        if (factor >= best_factor) {
            best_factor = factor;
            best = {fieldnorm_id, block_freqs_[i]};
        }
    }
    return best;
}

void PostingsSerializer::write_block() {
    const PackedBlock docs =
        encoder_.compress_block_sorted(block_docs_, last_doc_in_previous_block_);
    const DocId last_doc = block_docs_[bitpack4x::BLOCK_LEN - 1];
    // The skip_ calls from here on append the fields of one entry, so their order is the entry's
    // layout: last document, widths, frequency sum, maximum.
    skip_.write_doc(last_doc, docs.num_bits);
    postings_.insert(postings_.end(), docs.bytes.begin(), docs.bytes.end());
    last_doc_in_previous_block_ = last_doc;
    if (has_freq(option_)) {
        const PackedBlock freqs = encoder_.compress_block_unsorted(block_freqs_);
        postings_.insert(postings_.end(), freqs.bytes.begin(), freqs.bytes.end());
        skip_.write_term_freq(freqs.num_bits);
        if (has_positions(option_)) {
            uint32_t tf_sum = 0;
            for (const uint32_t tf : block_freqs_) {
                tf_sum += tf;
            }
            skip_.write_total_term_freq(tf_sum);
        }
        // Must come before block_len_ is reset, since block_max() scans that many entries.
        const auto [fieldnorm_id, term_freq] = block_max();
        skip_.write_blockwand_max(fieldnorm_id, term_freq);
    }
    block_len_ = 0;
}

Result<void, IoError> PostingsSerializer::close_term() {
    if (block_len_ > 0) {
        const std::span<const uint32_t> docs(block_docs_.data(), block_len_);
        const Bytes doc_bytes = encoder_.compress_vint_sorted(docs, last_doc_in_previous_block_);
        postings_.insert(postings_.end(), doc_bytes.begin(), doc_bytes.end());
        if (has_freq(option_)) {
            const std::span<const uint32_t> freqs(block_freqs_.data(), block_len_);
            const Bytes freq_bytes = encoder_.compress_vint_unsorted(freqs);
            postings_.insert(postings_.end(), freq_bytes.begin(), freq_bytes.end());
        }
        block_len_ = 0;
    }
    // With 300 documents, two blocks have been packed and 44 documents went to the tail above;
    // with 127 there is no skip entry, and not even a zero length is written.
    if (term_num_docs_ >= bitpack4x::BLOCK_LEN) {
        std::vector<uint8_t> skip_len;
        VInt::serialize_into_vec(skip_.data().size(), skip_len);
        QX_TRY(output_.write_all(skip_len));
        QX_TRY(output_.write_all(skip_.data()));
        written_bytes_ += skip_len.size() + skip_.data().size();
    }
    QX_TRY(output_.write_all(postings_));
    written_bytes_ += postings_.size();
    skip_.clear();
    postings_.clear();
    bm25_weight_.reset();
    weight_resolved_ = false;
    return {};
}

}  // namespace quarrix
