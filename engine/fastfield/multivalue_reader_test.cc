/*
 * Tests both two-part readers on small columns whose offsets are written out by hand, so each
 * document's range can be read off the list. Every offsets list has one entry more than there are
 * documents. Damaged offsets are treated differently by the two: the multi-value reader gives an
 * empty list, the bytes reader an error.
 */
#include "engine/fastfield/multivalue_reader.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/fastfield/bitpacked_codec.h"
#include "engine/fastfield/fastfield_testing.h"

namespace quarrix {
namespace {

using namespace fastfield_testing;

// A codec-1 column with its id byte, as the segment writer lays out offsets and values.
DynamicFastFieldReader<uint64_t> bitpacked_column(const std::vector<uint64_t>& values) {
    // The id byte has to come first, since the dynamic reader opens the column from these bytes
    // alone and is not told the codec.
    std::vector<uint8_t> bytes{BitpackedFastFieldSerializer::ID};
    append(bytes, write_with<BitpackedFastFieldSerializer>(values));
    return DynamicFastFieldReader<uint64_t>::open(FileSlice::from_vec(bytes)).value();
}

TEST(MultiValuedFastFieldReaderTest, DocumentsOwnTheirOffsetRange) {
    // Document 0 owns positions 0 and 1, document 1 none, and document 2 position 2.
    const MultiValuedFastFieldReader<uint64_t> reader(bitpacked_column({0, 2, 2, 3}),
                                                      bitpacked_column({5, 3, 7}));
    // Longer than any document's list, so leftover entries would show.
    std::vector<uint64_t> vals{9, 9, 9, 9};
    reader.get_vals(0, vals);
    EXPECT_EQ(vals, (std::vector<uint64_t>{5, 3}));
    reader.get_vals(1, vals);
    EXPECT_TRUE(vals.empty());
    // An empty document shrinks the size to 0 but keeps the allocation for the next call.
    EXPECT_GE(vals.capacity(), 4u);
    reader.get_vals(2, vals);
    EXPECT_EQ(vals, (std::vector<uint64_t>{7}));
    EXPECT_EQ(reader.get_len(0), 2u);
    EXPECT_EQ(reader.get_len(1), 0u);
    EXPECT_EQ(reader.total_num_vals(), 3u);
}

TEST(MultiValuedFastFieldReaderTest, OffsetsOutOfOrderGiveNoValue) {
    // Document 1 runs from 3 to 1. The end stays 1, as it is below the largest offset 3, and the
    // start is then lowered to 1, which leaves an empty range.
    const MultiValuedFastFieldReader<uint64_t> out_of_order(bitpacked_column({0, 3, 1}),
                                                            bitpacked_column({5, 3, 7}));
    std::vector<uint64_t> vals{9};
    out_of_order.get_vals(1, vals);
    EXPECT_TRUE(vals.empty());
    EXPECT_EQ(out_of_order.get_len(1), 0u);
}

TEST(BytesFastFieldReaderTest, DocumentsOwnTheirByteRange) {
    const auto reader = BytesFastFieldReader::open(bitpacked_column({0, 2, 2, 5}),
                                                   FileSlice::from_vec({'a', 'b', 'c', 'd', 'e'}));
    ASSERT_TRUE(reader.has_value());
    const std::vector<std::string> expected{"ab", "", "cde"};
    for (DocId doc = 0; doc < 3; ++doc) {
        SCOPED_TRACE(doc);
        const Bytes bytes = reader->get_bytes(doc).value();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected[doc]);
        EXPECT_EQ(reader->get_len(doc), expected[doc].size());
    }
    EXPECT_EQ(reader->total_num_bytes(), 5u);

    // Offsets out of order, or beyond the data, are corruption rather than a read elsewhere.
    const auto corrupt = BytesFastFieldReader::open(bitpacked_column({0, 3, 1, 9}),
                                                    FileSlice::from_vec({'a', 'b', 'c', 'd', 'e'}));
    // Opening succeeds because the offsets are checked per document, in get_bytes.
    ASSERT_TRUE(corrupt.has_value());
    // Document 0 covers 0..3 of the 5 bytes, so damage further on does not affect it.
    EXPECT_TRUE(corrupt->get_bytes(0).has_value());
    // Document 1 runs backwards, 3..1, and document 2 ends at 9, past the 5 bytes.
    for (const DocId doc : {1u, 2u}) {
        const Result<Bytes> bytes = corrupt->get_bytes(doc);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error().kind(), QuarrixError::Kind::DataCorruption);
    }
}

}  // namespace
}  // namespace quarrix
