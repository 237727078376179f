#include "engine/postings/block_segment_postings.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "engine/common/panic.h"
#include "engine/common/vint.h"
#include "engine/query/docset.h"

namespace quarrix {

namespace {

// The frequencies of postings that do not read them.
constexpr std::array<uint32_t, bitpack4x::BLOCK_LEN> ALL_ONES = [] {
    std::array<uint32_t, bitpack4x::BLOCK_LEN> ones{};
    ones.fill(1);
    return ones;
}();

IoError corrupted(std::string message) {
    return IoError(IoErrorKind::InvalidData, std::move(message));
}

// The bytes of the full blocks. A common term has an entry per 128 documents, summed again at
// every query: the loop does no more than that.
template <IndexRecordOption OPTION>
uint64_t blocks_len(const uint8_t* at, size_t num_blocks) {
    using Entry = SkipEntry<OPTION>;
    uint64_t sum_of_widths = 0;
    for (size_t k = 0; k < num_blocks; ++k, at += Entry::LEN) {
        const Entry entry{at};
        sum_of_widths += entry.doc_num_bits() + entry.tf_num_bits();
    }
    return bitpack4x::packed_len(1) * sum_of_widths;
}

// What the decoders take on trust about a term's layout, checked once per term: no more
// documents than the segment and blocks inside the term's bytes. What each skip entry says of
// its block (widths, last document) is checked when the block is decoded.
Result<void, IoError> check_skip_entries(Bytes skips,
                                         uint32_t doc_freq,
                                         IndexRecordOption option,
                                         uint64_t postings_len,
                                         DocId max_doc) {
    if (doc_freq > max_doc) {
        return Err{corrupted(
            fmt::format("Corrupted postings: {} documents in a segment of {}", doc_freq, max_doc))};
    }
    const size_t num_blocks = doc_freq / bitpack4x::BLOCK_LEN;
    uint64_t len = 0;
    switch (option) {
        case IndexRecordOption::Basic:
            len = blocks_len<IndexRecordOption::Basic>(skips.data(), num_blocks);
            break;
        case IndexRecordOption::Freq:
            len = blocks_len<IndexRecordOption::Freq>(skips.data(), num_blocks);
            break;
        case IndexRecordOption::Position:
            len = blocks_len<IndexRecordOption::Position>(skips.data(), num_blocks);
            break;
    }
    if (len > postings_len) {
        return Err{corrupted("Corrupted postings: a block runs past the term's bytes")};
    }
    return {};
}

// The frequencies the skip entries of a field with positions sum their blocks to.
uint64_t blocks_term_freq(Bytes skips, uint32_t doc_freq) {
    using Entry = SkipEntry<IndexRecordOption::Position>;
    uint64_t sum = 0;
    const uint8_t* at = skips.data();
    for (size_t k = 0; k < doc_freq / bitpack4x::BLOCK_LEN; ++k, at += Entry::LEN) {
        sum += Entry{at}.tf_sum();
    }
    return sum;
}

}  // namespace

FreqReadingOption freq_reading_option(IndexRecordOption record_option,
                                      IndexRecordOption requested_option) {
    if (!has_freq(record_option)) {
        return FreqReadingOption::NoFreq;
    }
    return has_freq(requested_option) ? FreqReadingOption::ReadFreq : FreqReadingOption::SkipFreq;
}

Result<SkipsAndPostings, IoError> split_into_skips_and_postings(uint32_t doc_freq,
                                                                OwnedBytes bytes) {
    if (doc_freq < bitpack4x::BLOCK_LEN) {
        return SkipsAndPostings{std::nullopt, std::move(bytes)};
    }
    Bytes data = bytes.as_slice();
    const uint64_t skip_len = QX_TRY(read_vint(data));
    if (skip_len > data.size()) {
        return Err{corrupted("Corrupted postings: the skip data is cut short")};
    }
    const size_t skip_start = bytes.len() - data.size();
    OwnedBytes skips = bytes.slice(skip_start, skip_start + skip_len);
    bytes.advance(skip_start + skip_len);
    return SkipsAndPostings{std::move(skips), std::move(bytes)};
}

BlockSegmentPostings::BlockSegmentPostings(uint32_t doc_freq,
                                           OwnedBytes postings,
                                           SkipReader skip_reader,
                                           FreqReadingOption freq_reading,
                                           DocId max_doc)
    : freq_reading_(freq_reading),
      doc_freq_(doc_freq),
      max_doc_(max_doc),
      postings_(std::move(postings)),
      skip_reader_(std::move(skip_reader)),
      freq_num_bits_(freq_reading == FreqReadingOption::ReadFreq ? 32 : 1) {
    // No slot is padded here: open and empty() decode a block before anything is read, and
    // that decoding pads the slots past its documents.
}

Result<BlockSegmentPostings, IoError> BlockSegmentPostings::open(uint32_t doc_freq,
                                                                 const FileSlice& data,
                                                                 IndexRecordOption record_option,
                                                                 IndexRecordOption requested_option,
                                                                 DocId max_doc) {
    OwnedBytes bytes = QX_TRY(data.read_bytes());
    SkipsAndPostings split = QX_TRY(split_into_skips_and_postings(doc_freq, std::move(bytes)));
    OwnedBytes skips = split.skips ? std::move(*split.skips) : OwnedBytes::empty();
    // Every full block has its entry; checking the length here keeps the reader from running
    // out of entries half-way.
    const uint64_t needed =
        uint64_t{doc_freq} / bitpack4x::BLOCK_LEN * skip_entry_len(record_option);
    if (skips.len() < needed) {
        return Err{corrupted("Corrupted postings: the skip data is cut short")};
    }
    if (skips.len() > needed) {
        return Err{corrupted("Corrupted postings: more skip entries than blocks")};
    }
    QX_TRY(check_skip_entries(skips.as_slice(), doc_freq, record_option, split.postings.len(),
                              max_doc));
    const uint64_t full_blocks_term_freq =
        has_positions(record_option) && has_positions(requested_option)
            ? blocks_term_freq(skips.as_slice(), doc_freq)
            : 0;
    SkipReader skip_reader(std::move(skips), doc_freq, record_option);
    BlockSegmentPostings postings(doc_freq, std::move(split.postings), std::move(skip_reader),
                                  freq_reading_option(record_option, requested_option), max_doc);
    if (!postings.decode_block()) {
        return Err{corrupted("Corrupted postings: the first block cannot be decoded")};
    }
    if (has_positions(record_option) && has_positions(requested_option)) {
        postings.total_term_freq_ = full_blocks_term_freq + QX_TRY(postings.tail_term_freq());
    }
    return postings;
}

Result<uint64_t, IoError> BlockSegmentPostings::tail_term_freq() const {
    const BlockSegmentPostings* tail = this;
    std::optional<BlockSegmentPostings> walker;
    if (skip_reader_.block_info().bitpacked) {
        walker.emplace(*this);
        while (walker->skip_reader_.block_info().bitpacked) {
            walker->skip_reader_.advance();
        }
        if (!walker->decode_block()) {
            return Err{corrupted("Corrupted postings: the last block cannot be decoded")};
        }
        tail = &*walker;
    }
    uint64_t sum = 0;
    for (const uint32_t freq : tail->freqs()) {
        sum += freq;
    }
    return sum;
}

BlockSegmentPostings BlockSegmentPostings::empty() {
    BlockSegmentPostings postings(0, OwnedBytes::empty(),
                                  SkipReader(OwnedBytes::empty(), 0, IndexRecordOption::Basic),
                                  FreqReadingOption::NoFreq, 0);
    // A tail of no document: nothing is read, and its block maximum is 0.
    postings.load_block();
    return postings;
}

std::span<const uint32_t> BlockSegmentPostings::freqs() const {
    if (freq_reading_ == FreqReadingOption::ReadFreq) {
        return freq_decoder_.output();
    }
    return std::span<const uint32_t>(ALL_ONES.data(), doc_decoder_.output_len());
}

Bytes BlockSegmentPostings::block_data(uint64_t offset) const {
    QX_CHECK(offset <= postings_.len(), "Corrupted postings: a block starts past the data");
    return postings_.as_slice().subspan(offset);
}

bool BlockSegmentPostings::load_bitpacked_block(const BlockInfo& info, uint64_t offset) {
    // Its skip entry first: the last document 128 or more after the previous block's (127 or
    // more for the first block, counted from 0) and below max_doc, and a width no wider than
    // their gap, hence 32 bits at most (the frequencies' width is bounded apart). Below 2^24
    // documents apart, deltas of that width cannot pass 2^32; ending on the entry's last
    // document, the decoded ones then lie between the two.
    const uint64_t previous = skip_reader_.last_doc_in_previous_block();
    const uint64_t last = skip_reader_.last_doc_in_block();
    const bool first = skip_reader_.remaining_docs() == doc_freq_;
    const uint64_t lowest_last = previous + bitpack4x::BLOCK_LEN - (first ? 1 : 0);
    if (last < lowest_last || last >= max_doc_ || info.tf_num_bits > 32 ||
        info.doc_num_bits > std::bit_width(last - previous)) {
        return false;
    }
    const Bytes data = block_data(offset);
    const size_t doc_len =
        doc_decoder_.uncompress_block_sorted(data, static_cast<DocId>(previous), info.doc_num_bits);
    if (freq_reading_ == FreqReadingOption::ReadFreq) {
        freq_decoder_.uncompress_block_unsorted(data.subspan(doc_len), info.tf_num_bits);
        freq_num_bits_ = info.tf_num_bits;
    }
    return doc_decoder_.output(bitpack4x::BLOCK_LEN - 1) == last;
}

bool BlockSegmentPostings::load_tail(uint32_t num_docs, uint64_t offset) {
    if (freq_reading_ == FreqReadingOption::ReadFreq) {
        freq_num_bits_ = 32;
    }
    if (num_docs == 0) {
        // Exhausted, or a term of exactly 128·k documents: no byte to read, all padding.
        (void)doc_decoder_.uncompress_vint_sorted({}, 0, 0, TERMINATED_DOC);
        if (freq_reading_ == FreqReadingOption::ReadFreq) {
            (void)freq_decoder_.uncompress_vint_unsorted({}, 0, TERMINATED_DOC);
        }
        return true;
    }
    const Bytes data = block_data(offset);
    const std::optional<size_t> doc_len = doc_decoder_.uncompress_vint_sorted(
        data, skip_reader_.last_doc_in_previous_block(), num_docs, TERMINATED_DOC);
    // Summed from a checked start without passing 2^32 − 1, the documents lie between it and
    // the last one.
    if (!doc_len || doc_decoder_.output(num_docs - 1) >= max_doc_) {
        return false;
    }
    if (freq_reading_ == FreqReadingOption::ReadFreq) {
        return freq_decoder_
            .uncompress_vint_unsorted(data.subspan(*doc_len), num_docs, TERMINATED_DOC)
            .has_value();
    }
    return true;
}

bool BlockSegmentPostings::decode_block() {
    const uint64_t offset = skip_reader_.byte_offset();
    const BlockInfo& info = skip_reader_.block_info();
    loaded_offset_ = offset;
    return info.bitpacked ? load_bitpacked_block(info, offset)
                          : load_tail(info.tail_num_docs, offset);
}

void BlockSegmentPostings::load_block() {
    if (loaded_offset_ == skip_reader_.byte_offset()) {
        return;
    }
    if (!decode_block()) [[unlikely]] {
        // A damaged block: its documents cannot be trusted to stay in the segment or in
        // order, and advance has no way to report it, so the postings end here.
        skip_reader_.finish();
        block_max_score_cache_.reset();
        (void)load_tail(0, 0);
        loaded_offset_ = skip_reader_.byte_offset();
    }
}

void BlockSegmentPostings::advance() {
    skip_reader_.advance();
    block_max_score_cache_.reset();
    load_block();
}

void BlockSegmentPostings::seek(DocId target) {
    shallow_seek(target);
    load_block();
}

float BlockSegmentPostings::compute_block_max_score(const FieldNormReader& fieldnorm_reader,
                                                    const Bm25Weight& weight) {
    const BlockInfo& info = skip_reader_.block_info();
    if (info.bitpacked) {
        const float score = weight.score(info.block_wand_fieldnorm_id, info.block_wand_term_freq);
        block_max_score_cache_ = score;
        return score;
    }
    if (!block_is_loaded()) {
        return weight.max_score();
    }
    const std::span<const DocId> block_docs = docs();
    const std::span<const uint32_t> block_freqs = freqs();
    const size_t len = std::min(block_docs.size(), block_freqs.size());
    float best = 0.0f;
    for (size_t i = 0; i < len; ++i) {
        best = std::max(best,
                        weight.score(fieldnorm_reader.fieldnorm_id(block_docs[i]), block_freqs[i]));
    }
    block_max_score_cache_ = best;
    return best;
}

}  // namespace quarrix
