#include "engine/postings/postings_serializer.h"

#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/postings/postings_testing.h"

namespace quarrix {
namespace {

using postings_testing::ModelDoc;
using postings_testing::write_term;
using Bytes8 = std::vector<uint8_t>;

Bytes8 concat(std::initializer_list<Bytes8> parts) {
    Bytes8 out;
    for (const Bytes8& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes8 repeat(uint8_t byte, size_t n) {
    return Bytes8(n, byte);
}

// Documents first, first + 1, … with the given frequency and, with positions, one position
// per occurrence from 0.
std::vector<ModelDoc> consecutive_docs(DocId first, size_t n, uint32_t tf, bool positions) {
    std::vector<ModelDoc> docs;
    for (size_t i = 0; i < n; ++i) {
        ModelDoc doc{first + static_cast<DocId>(i), tf, {}};
        for (uint32_t k = 0; positions && k < tf; ++k) {
            doc.positions.push_back(k);
        }
        docs.push_back(doc);
    }
    return docs;
}

// 128 consecutive ids from 0 pack as deltas 0, 1, 1, …: width 1, lane 0's word 0xFFFFFFFE and
// the other lanes' 0xFFFFFFFF.
const Bytes8 DOCS_FROM_ZERO = concat({{0xFE, 0xFF, 0xFF, 0xFF}, repeat(0xFF, 12)});
// 128 ones (consecutive ids after the previous block, or frequencies of 1): width 1, all set.
const Bytes8 ALL_ONES = repeat(0xFF, 16);

TEST(PostingsSerializer, WritesTheBytesOfSmallTerms) {
    struct Case {
        const char* name;
        IndexRecordOption option;
        std::vector<ModelDoc> docs;
        Bytes8 postings;
        Bytes8 positions;
    };
    const Case cases[] = {
        {"one document, id 7, tf 1", IndexRecordOption::Freq, {{7, 1, {}}}, {0x87, 0x81}, {}},
        {"exactly one basic block",
         IndexRecordOption::Basic,
         consecutive_docs(0, 128, 1, false),
         // Skip length 5, entry (last doc 127, width 1), the block, no tail.
         concat({{0x85, 0x7F, 0x00, 0x00, 0x00, 0x01}, DOCS_FROM_ZERO}),
         {}},
        {"300 documents with positions", IndexRecordOption::Position,
         consecutive_docs(0, 300, 1, true),
         concat({{0x98},
                 // Last doc, doc width, tf width, tf sum 128, no field norms: maximum (0, 0).
                 {0x7F, 0x00, 0x00, 0x00, 0x01, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00},
                 {0xFF, 0x00, 0x00, 0x00, 0x01, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00},
                 DOCS_FROM_ZERO,
                 ALL_ONES,
                 ALL_ONES,
                 ALL_ONES,
                 // 44 document deltas of 1, then 44 frequencies of 1.
                 repeat(0x81, 88)}),
         // Two full blocks of zero deltas (width 0, no bytes), then 44 VInt zeros.
         concat({{0x82, 0x00, 0x00}, repeat(0x80, 44)})},
        {"130 positions in one document",
         IndexRecordOption::Position,
         consecutive_docs(3, 1, 130, true),
         // Document 3, frequency 130 (VInt 02 81).
         {0x83, 0x02, 0x81},
         // One block of 0, 1, 1, … at width 1, then the deltas 1 and 1.
         concat({{0x81, 0x01}, DOCS_FROM_ZERO, {0x81, 0x81}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = write_term(c.option, c.docs);
        EXPECT_EQ(written.postings, c.postings);
        EXPECT_EQ(written.positions, c.positions);
        EXPECT_EQ(written.terms[0].postings,
                  std::make_pair(uint64_t{0}, uint64_t{c.postings.size()}));
    }
}

struct BlockMaxCase {
    const char* name;
    // (document, field-norm id, frequency) of the documents that differ from the rest, which
    // have id 5 and frequency 1.
    std::vector<std::tuple<DocId, uint8_t, uint32_t>> special;
    bool with_reader;
    std::pair<uint8_t, uint8_t> expected;
};

// The block maximum of one freq block of documents 0 … 127, read from its skip entry: skip
// length (1 byte), last doc (4), doc width, tf width, then the maximum's id and frequency.
std::pair<uint8_t, uint8_t> block_max_of(const BlockMaxCase& c, size_t num_norm_docs) {
    std::vector<ModelDoc> docs = consecutive_docs(0, 128, 1, false);
    std::vector<uint8_t> ids(num_norm_docs, 5);
    for (const auto& [doc, id, tf] : c.special) {
        docs[doc].term_freq = tf;
        if (doc < ids.size()) {
            ids[doc] = id;
        }
    }
    std::optional<FieldNormReader> reader;
    if (c.with_reader) {
        reader = FieldNormReader::from_bytes(OwnedBytes::from_vec(ids));
    }
    // An average norm of 3 makes c(1) exactly twice c(0), so that (0, 1) and (1, 2) tie.
    const auto written = write_term(IndexRecordOption::Freq, docs, reader, 3 * num_norm_docs);
    return {written.postings[7], written.postings[8]};
}

TEST(PostingsSerializer, BlockMaximumIsTheBestFrequencyFactor) {
    const Bm25Weight weight = Bm25Weight::for_one_term(128, 128, 3.0f);
    ASSERT_EQ(weight.term_freq_factor(0, 1), weight.term_freq_factor(1, 2));
    const BlockMaxCase cases[] = {
        {"a tie goes to the later document", {{10, 0, 1}, {20, 1, 2}}, true, {1, 2}},
        {"a tie goes to the later document, swapped", {{10, 1, 2}, {20, 0, 1}}, true, {0, 1}},
        {"a frequency above 255 is stored as 255", {{50, 5, 300}}, true, {5, 255}},
        {"no field-norm reader gives (0, 0)", {{50, 5, 300}}, false, {0, 0}},
    };
    for (const BlockMaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(block_max_of(c, 128), c.expected);
    }
}

TEST(PostingsSerializer, FieldNormsOfNoDocumentGiveNoBlockMaximum) {
    // The reader has no document to look up: no weight is built and nothing is read from it.
    const BlockMaxCase c{"empty reader", {{50, 5, 300}}, true, {0, 0}};
    EXPECT_EQ(block_max_of(c, 0), c.expected);
}

}  // namespace
}  // namespace quarrix
