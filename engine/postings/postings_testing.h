// Helpers shared by the postings tests: an in-memory model of a term's documents, terms written
// with the serializers, and a segment's `.term`, `.idx` and `.pos` files kept in memory and read
// back the way a segment reader does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/io.h"
#include "engine/common/memory_file_testing.h"
#include "engine/common/owned_bytes.h"
#include "engine/directory/composite_file.h"
#include "engine/positions/position_reader.h"
#include "engine/positions/position_serializer.h"
#include "engine/postings/postings_serializer.h"
#include "engine/postings/segment_postings.h"
#include "engine/postings/serializer.h"
#include "engine/schema/schema.h"
#include "engine/termdict/term_dictionary.h"

namespace quarrix::postings_testing {

struct ModelDoc {
    DocId doc;
    uint32_t term_freq;
    // Increasing; empty unless the field keeps positions.
    std::vector<uint32_t> positions;
};

// The first delta is taken from 0, so it is the first position itself: 3, 7, 8 gives 3, 4, 1. The
// input must not decrease, or the unsigned difference wraps. The base restarts at 0 with each
// call, hence with each document.
inline std::vector<uint32_t> deltas_of(const std::vector<uint32_t>& positions) {
    std::vector<uint32_t> deltas;
    uint32_t previous = 0;
    for (const uint32_t position : positions) {
        deltas.push_back(position - previous);
        previous = position;
    }
    return deltas;
}

// `n` documents with gaps that are mostly small and now and then wide (so that block widths
// vary), frequencies mostly small and now and then above 255.
inline std::vector<ModelDoc> random_docs(std::mt19937_64& rng, size_t n, IndexRecordOption option) {
    std::vector<ModelDoc> docs;
    // Starts at 0 to 4, so that some lists begin with document 0, whose delta from the initial
    // base is 0.
    DocId doc = static_cast<DocId>(rng() % 5);
    for (size_t i = 0; i < n; ++i) {
        // A basic field keeps this frequency of 1 and draws nothing more from `rng` for it, so one
        // seed gives different documents under different options.
        ModelDoc entry{doc, 1, {}};
        if (has_freq(option)) {
            // One time in fifty the frequency is 200 to 399, which falls on both sides of 255;
            // otherwise it is 1 to 4.
            entry.term_freq = rng() % 50 == 0 ? 200 + static_cast<uint32_t>(rng() % 200)
                                              : 1 + static_cast<uint32_t>(rng() % 4);
        }
        if (has_positions(option)) {
            uint32_t position = static_cast<uint32_t>(rng() % 10);
            for (uint32_t k = 0; k < entry.term_freq; ++k) {
                entry.positions.push_back(position);
                // The added 1 keeps positions strictly increasing. The step is usually 1 to 8, and
                // about one time in twenty up to 100,000.
                position += 1 + static_cast<uint32_t>(rng() % (rng() % 20 == 0 ? 100000 : 8));
            }
        }
        docs.push_back(std::move(entry));
        // At least 1, because write_doc() needs strictly increasing ids. The gap is usually 1 to
        // 20, and about one time in thirty up to 1,000,000.
        doc += 1 + static_cast<DocId>(rng() % (rng() % 30 == 0 ? 1'000'000 : 20));
    }
    return docs;
}

// The bytes of terms written one after another with the postings and position serializers,
// with each term's ranges in them.
struct WrittenTerms {
    // Each pair is a start and an exclusive end, counted from the start of the buffer that holds
    // all the terms. One term ends where the next begins.
    struct Ranges {
        uint32_t doc_freq;
        std::pair<uint64_t, uint64_t> postings;
        std::pair<uint64_t, uint64_t> positions;
    };
    std::vector<uint8_t> postings;
    std::vector<uint8_t> positions;
    std::vector<Ranges> terms;
};

// Runs both serializers side by side over the terms. The byte counters read before and after each
// term become its ranges, which stand in for what a term dictionary would store. A failed close is
// reported to the running test but does not stop the loop.
inline WrittenTerms write_terms(IndexRecordOption option,
                                const std::vector<std::vector<ModelDoc>>& terms,
                                std::optional<FieldNormReader> fieldnorm_reader = std::nullopt,
                                uint64_t total_num_tokens = 0) {
    VecWriter postings_out;
    VecWriter positions_out;
    PostingsSerializer postings(postings_out, option, std::move(fieldnorm_reader),
                                total_num_tokens);
    PositionSerializer positions(positions_out);
    WrittenTerms written;
    for (const std::vector<ModelDoc>& docs : terms) {
        WrittenTerms::Ranges ranges{static_cast<uint32_t>(docs.size()), {}, {}};
        // Read before anything of the term is written. The counter moves only in close_term(), so
        // the matching end is read after that call.
        ranges.postings.first = postings.written_bytes();
        ranges.positions.first = positions.written_bytes();
        // The exact count is passed, not 0 for unknown, so the block maxima get a weight built
        // from the true document frequency.
        postings.new_term(static_cast<uint32_t>(docs.size()));
        for (const ModelDoc& doc : docs) {
            postings.write_doc(doc.doc, doc.term_freq);
            if (has_positions(option)) {
                positions.write_positions_delta(deltas_of(doc.positions));
            }
        }
        EXPECT_TRUE(postings.close_term().has_value());
        ranges.postings.second = postings.written_bytes();
        if (has_positions(option)) {
            EXPECT_TRUE(positions.close_term().has_value());
        }
        // Without positions nothing was written there, so start and end are equal and the range is
        // empty.
        ranges.positions.second = positions.written_bytes();
        written.terms.push_back(ranges);
    }
    // Taken only after the last term is closed, as until then a term's bytes are still inside the
    // serializer.
    written.postings = postings_out.take();
    written.positions = positions_out.take();
    return written;
}

inline WrittenTerms write_term(IndexRecordOption option,
                               const std::vector<ModelDoc>& docs,
                               std::optional<FieldNormReader> fieldnorm_reader = std::nullopt,
                               uint64_t total_num_tokens = 0) {
    return write_terms(option, {docs}, std::move(fieldnorm_reader), total_num_tokens);
}

// `field_option` must be the option the term was written with, since it determines the layout of
// the bytes; `requested` is what the caller wants to read from them and may be less.
inline BlockSegmentPostings open_block_postings(const WrittenTerms& written,
                                                size_t term,
                                                IndexRecordOption field_option,
                                                IndexRecordOption requested) {
    const WrittenTerms::Ranges& ranges = written.terms[term];
    const FileSlice slice =
        FileSlice::from_vec(written.postings).slice(ranges.postings.first, ranges.postings.second);
    auto opened = BlockSegmentPostings::open(ranges.doc_freq, slice, field_option, requested);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().display());
    return std::move(opened).value();
}

inline SegmentPostings open_postings(const WrittenTerms& written,
                                     size_t term,
                                     IndexRecordOption field_option,
                                     IndexRecordOption requested) {
    BlockSegmentPostings block = open_block_postings(written, term, field_option, requested);
    std::optional<PositionReader> positions;
    // Both are needed: the field must have written positions and the caller must ask for them.
    // Otherwise the postings are opened with no position reader.
    if (has_positions(field_option) && has_positions(requested)) {
        const WrittenTerms::Ranges& ranges = written.terms[term];
        const OwnedBytes bytes = OwnedBytes::from_vec(written.positions)
                                     .slice(ranges.positions.first, ranges.positions.second);
        positions = PositionReader::open(bytes).value();
    }
    return SegmentPostings(std::move(block), std::move(positions));
}

// Starts from the document the postings stand on, so documents already passed are not returned.
// The postings are used up afterwards; a second call needs them opened again.
inline std::vector<DocId> collect_docs(SegmentPostings& postings) {
    std::vector<DocId> docs;
    for (DocId doc = postings.doc(); doc != TERMINATED_DOC; doc = postings.advance()) {
        docs.push_back(doc);
    }
    return docs;
}

// A segment's inverted-index files in memory.
struct InvertedIndexFiles {
    MemoryFile terms;
    MemoryFile postings;
    MemoryFile positions;

    InvertedIndexSerializer serializer(const Schema& schema) {
        return InvertedIndexSerializer(
            CompositeWrite(std::make_unique<MemoryFileWriter>(terms)),
            CompositeWrite(std::make_unique<MemoryFileWriter>(postings)),
            CompositeWrite(std::make_unique<MemoryFileWriter>(positions)), schema);
    }

    // Parses the file from its current bytes on each call, so the serializer must have finished
    // writing before a reading helper is used.
    static CompositeFile open(const MemoryFile& file) {
        return CompositeFile::open(FileSlice::from_vec(file.bytes)).value();
    }

    // Every section's byte range in one of the files.
    static std::map<SubFileAddress, std::pair<uint64_t, uint64_t>> sections(
        const MemoryFile& file) {
        // The ranges are returned by value because the composite file they come from is a
        // temporary of this statement.
        return open(file).ranges();
    }

    // The field's `.idx` section: its token count, then the terms' postings.
    std::optional<FileSlice> postings_section(Field field) const {
        return open(postings).open_read(field.field_id());
    }
    uint64_t total_num_tokens(Field field) const {
        // The field must have a section here, as the optional is dereferenced without a test.
        const OwnedBytes head = postings_section(field)->read_bytes_slice(0, 8).value();
        uint64_t value = 0;
        for (size_t i = 0; i < 8; ++i) {
            // The count is stored low byte first: the bytes 2C 01 followed by six zeros read as
            // 0x012C, which is 300.
            value |= static_cast<uint64_t>(head[i]) << (8 * i);
        }
        return value;
    }
    TermDictionary dictionary(Field field) const {
        return TermDictionary::open(*open(terms).open_read(field.field_id())).value();
    }
    // `value` is the term without its field id head, which the postings writers cut off before
    // they hand a term to the serializer.
    std::optional<TermInfo> term_info(Field field, Bytes value) const {
        return dictionary(field).find(value);
    }

    // The term's postings as a segment reader opens them.
    SegmentPostings read_postings(Field field,
                                  const TermInfo& info,
                                  IndexRecordOption field_option,
                                  IndexRecordOption requested) const {
        const FileSlice section = *postings_section(field);
        // Term ranges count from the end of the 8-byte token count, so a range of 0 to 2 lies at
        // bytes 8 to 10 of the section.
        const FileSlice term_bytes =
            section.slice(8 + info.postings_range.start, 8 + info.postings_range.end);
        auto block = BlockSegmentPostings::open(info.doc_freq, term_bytes, field_option, requested);
        EXPECT_TRUE(block.has_value());
        std::optional<PositionReader> reader;
        if (has_positions(field_option) && has_positions(requested)) {
            const FileSlice pos = *open(positions).open_read(field.field_id());
            // The positions section has no count in front, so these ranges apply as they are,
            // without the shift by 8.
            const OwnedBytes bytes =
                pos.read_bytes_slice(info.positions_range.start, info.positions_range.end).value();
            reader = PositionReader::open(bytes).value();
        }
        return SegmentPostings(std::move(block).value(), std::move(reader));
    }
};

}  // namespace quarrix::postings_testing
