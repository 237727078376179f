/*
 * Looks up the terms of one field and turns their recorded byte ranges into readable postings and
 * positions. Opening cuts the token count off the front of the postings section, so the ranges in
 * a TermInfo apply to what is left. A term goes through the dictionary to a TermInfo, then through
 * a bounds-checked slice to the block decoder, and is paired with a position reader when positions
 * are both indexed and requested. An absent term is an ordinary result, while ranges or counts
 * that disagree come back as errors.
 */
#include "engine/core/inverted_index_reader.h"

#include <fmt/format.h>

#include "engine/common/binary_serializable.h"

namespace quarrix {

namespace {

constexpr uint64_t TOTAL_NUM_TOKENS_LEN = 8;

Result<FileSlice> slice_range(const FileSlice& section,
                              const ByteRange& range,
                              std::string_view what) {
    if (range.start > range.end || range.end > section.len()) {
        return Err{QuarrixError::data_corruption(
            fmt::format("The {} range {}..{} of a term lies outside its section of {} bytes", what,
                        range.start, range.end, section.len()))};
    }
    return section.slice(range.start, range.end);
}

Result<OwnedBytes> read_range(const FileSlice& section,
                              const ByteRange& range,
                              std::string_view what) {
    const FileSlice slice = QX_TRY(slice_range(section, range, what));
    return QX_TRY(slice.read_bytes());
}

}  // namespace

Result<InvertedIndexReader, IoError> InvertedIndexReader::open(TermDictionary term_dictionary,
                                                               const FileSlice& postings_file,
                                                               FileSlice positions_file,
                                                               IndexRecordOption record_option,
                                                               DocId max_doc) {
    // Must come before the split, which cuts at byte 8. A file of exactly 8 bytes passes and
    // leaves an empty postings section.
    if (postings_file.len() < TOTAL_NUM_TOKENS_LEN) {
        return Err{unexpected_eof()};
    }
    auto [head, postings] = postings_file.split(TOTAL_NUM_TOKENS_LEN);
    const OwnedBytes head_bytes = QX_TRY(head.read_bytes());
    Bytes cursor = head_bytes.as_slice();
    const uint64_t total_num_tokens = QX_TRY(deserialize<uint64_t>(cursor));
    // The slice handed over starts after the count, so a term range of 0..20 covers bytes 8..28 of
    // the sub-file.
    return InvertedIndexReader(std::move(term_dictionary), std::move(postings),
                               std::move(positions_file), record_option, total_num_tokens, max_doc);
}

InvertedIndexReader InvertedIndexReader::empty(IndexRecordOption record_option) {
    return InvertedIndexReader(TermDictionary::empty(), FileSlice::empty(), FileSlice::empty(),
                               record_option, 0, 0);
}

std::optional<TermInfo> InvertedIndexReader::get_term_info(const Term& term) const {
    return term_dictionary_.find(term.value_bytes());
}

uint32_t InvertedIndexReader::doc_freq(const Term& term) const {
    const std::optional<TermInfo> info = get_term_info(term);
    return info ? info->doc_freq : 0;
}

Result<OwnedBytes> InvertedIndexReader::postings_bytes(const TermInfo& info) const {
    return read_range(postings_, info.postings_range, "postings");
}

Result<OwnedBytes> InvertedIndexReader::positions_bytes(const TermInfo& info) const {
    return read_range(positions_, info.positions_range, "positions");
}

Result<BlockSegmentPostings> InvertedIndexReader::block_postings_from_terminfo(
    const TermInfo& info, IndexRecordOption requested_option) const {
    const FileSlice data = QX_TRY(slice_range(postings_, info.postings_range, "postings"));
    // Both options go along: one says what the field was indexed with, the other how much of it
    // the caller wants.
    return QX_TRY(BlockSegmentPostings::open(info.doc_freq, data, record_option_, requested_option,
                                             max_doc_));
}

Result<SegmentPostings> InvertedIndexReader::read_postings_from_terminfo(
    const TermInfo& info, IndexRecordOption requested_option) const {
    BlockSegmentPostings block = QX_TRY(block_postings_from_terminfo(info, requested_option));
    std::optional<PositionReader> positions;
    // A field without positions has an empty positions range for every term.
    if (has_positions(requested_option) && has_positions(record_option_)) {
        positions = QX_TRY(PositionReader::open(QX_TRY(positions_bytes(info))));
        // There is one position per occurrence, so a term found 3 times in one document and 2
        // times in another needs 5. The comparison has to be made while `block` is still intact,
        // since the return below moves it away.
        if (positions->num_deltas() != block.total_term_freq()) {
            return Err{QuarrixError::data_corruption(
                fmt::format("A term of {} occurrences has {} positions", block.total_term_freq(),
                            positions->num_deltas()))};
        }
    }
    return SegmentPostings(std::move(block), std::move(positions));
}

Result<std::optional<SegmentPostings>> InvertedIndexReader::read_postings(
    const Term& term, IndexRecordOption requested_option) const {
    const std::optional<TermInfo> info = get_term_info(term);
    if (!info) {
        // This is a success holding nullopt, so callers test the Result first and the optional
        // second.
        return std::nullopt;
    }
    return QX_TRY(read_postings_from_terminfo(*info, requested_option));
}

}  // namespace quarrix
