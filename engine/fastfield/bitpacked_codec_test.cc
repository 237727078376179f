/*
 * Checks the bit-packed column byte for byte and value for value: its layout, widths, bounds and
 * failures. Columns come from the codec or its streaming writer, and the reader under test opens
 * them again. Expected sizes follow from the layout: packed bits rounded up to bytes, 7 bytes of
 * padding and 16 of footer.
 */
#include "engine/fastfield/bitpacked_codec.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/fastfield/fastfield_testing.h"

namespace quarrix {
namespace {

using namespace fastfield_testing;

// A span of 0 gives width 0, so five equal values take no more room than none: 7 + 8 + 8 = 23
// bytes.
TEST(BitpackedCodecTest, ConstantAndEmptyColumnsHoldOnlyPaddingAndFooter) {
    struct Case {
        std::vector<uint64_t> values;
        uint64_t min_value;
    };
    const Case cases[] = {{{}, 0}, {{42, 42, 42, 42, 42}, 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.size());
        const std::vector<uint8_t> bytes = write_with<BitpackedFastFieldSerializer>(c.values);
        std::vector<uint8_t> expected(7, 0);
        append(expected, le64(c.min_value));
        append(expected, le64(0));
        EXPECT_EQ(bytes, expected);

        const auto reader = open_column<BitpackedFastFieldReader>(bytes);
        EXPECT_EQ(reader.num_bits(), 0);
        EXPECT_EQ(reader.min_value(), c.min_value);
        EXPECT_EQ(reader.max_value(), c.min_value);
        // Width 0 reads nothing, so any position answers the minimum.
        for (const uint64_t position : {0, 4, 1000000}) {
            EXPECT_EQ(reader.value_at(position), c.min_value);
        }
    }
}

TEST(BitpackedCodecTest, SpansRoundTripAtTheirWidth) {
    // Spans from 2^56 on pack at 64 bits, never 57 to 63.
    const std::pair<uint64_t, uint8_t> cases[] = {
        {1, 1},
        {255, 8},
        {(uint64_t{1} << 56) - 1, 56},
        {uint64_t{1} << 56, 64},
        {~uint64_t{0} - 1000, 64},
    };
    std::mt19937_64 rng(7);
    for (const auto& [span, width] : cases) {
        SCOPED_TRACE(span);
        const uint64_t min_value = 1000;
        // Both bounds go in first, so the column's span is exactly the one under test, whatever
        // the generator yields.
        std::vector<uint64_t> values{min_value, min_value + span};
        for (int i = 0; i < 300; ++i) {
            // The remainder stays below the span, so no value passes the maximum. In the last case
            // min_value + span is the largest u64, and the sum still does not wrap.
            values.push_back(min_value + rng() % span);
        }
        const std::vector<uint8_t> bytes = write_with<BitpackedFastFieldSerializer>(values);
        // For the 302 values at width 1 that is 38 packed bytes and 61 in all.
        EXPECT_EQ(bytes.size(), (values.size() * width + 7) / 8 + 7 + 16);
        const auto reader = open_column<BitpackedFastFieldReader>(bytes);
        EXPECT_EQ(reader.num_bits(), width);
        EXPECT_EQ(reader.max_value(), min_value + span);
        expect_reads_back(reader, values);

        std::vector<uint64_t> range(5);
        reader.get_range(100, range);
        EXPECT_EQ(range, std::vector<uint64_t>(values.begin() + 100, values.begin() + 105));
    }
}

TEST(BitpackedCodecTest, LegacyStreamWriterMatchesTheCodecBytes) {
    const std::vector<uint64_t> values{10, 17, 12, 10, 25, 11};
    VecWriter out;
    BitpackedFastFieldSerializerLegacy column(out, 10, 25);
    for (const uint64_t value : values) {
        ASSERT_TRUE(column.add_val(value).has_value());
    }
    ASSERT_TRUE(column.close_field().has_value());
    EXPECT_EQ(out.bytes(), write_with<BitpackedFastFieldSerializer>(values));

    VecWriter other;
    BitpackedFastFieldSerializerLegacy bounded(other, 10, 25);
    // 26 − 10 = 16 needs a fifth bit where the span of 15 gives four; 9 − 10 would wrap to a huge
    // value.
    EXPECT_THROW((void)bounded.add_val(26), Panic);
    EXPECT_THROW((void)bounded.add_val(9), Panic);
}

TEST(BitpackedCodecTest, ShortColumnFailsToOpen) {
    // One byte less than the 16-byte footer.
    const auto reader =
        BitpackedFastFieldReader::open_from_bytes(OwnedBytes::from_vec(std::vector<uint8_t>(15)));
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind(), IoErrorKind::UnexpectedEof);
}

TEST(BitpackedCodecTest, ReadPastTheColumnStopsInsteadOfReadingTheNextBytes) {
    // The column sits in front of other bytes, as a sub-file does inside its file.
    const std::vector<uint64_t> values{1, 2, 3};
    // Three values of 2 bits fill 6 bits of one byte, so the column is 1 + 7 + 16 = 24 bytes long.
    std::vector<uint8_t> file = write_with<BitpackedFastFieldSerializer>(values);
    const size_t column_len = file.size();
    file.resize(column_len + 64, 0xFF);
    const auto reader =
        BitpackedFastFieldReader::open_from_bytes(OwnedBytes::from_vec(file).slice(0, column_len));
    ASSERT_TRUE(reader.has_value());
    // Width 2: position 3 reads padding, which the format allows; the last position whose
    // 8-byte word still ends inside the column is (column_len − 8) · 4 + 3.
    EXPECT_EQ(reader->value_at(3), 1u);
    // Here 16 · 4 + 3 = 67, which starts in byte 67 · 2 / 8 = 16; bytes 16 to 23 are the column's
    // last eight. Position 68 would start in byte 17.
    const uint64_t last_inside = (column_len - 8) * 4 + 3;
    EXPECT_NO_THROW((void)reader->value_at(last_inside));
    EXPECT_THROW((void)reader->value_at(last_inside + 1), Panic);
    // Position times width would wrap here, so the limit on the position has to refuse it before
    // the multiplication.
    EXPECT_THROW((void)reader->value_at(~uint64_t{0}), Panic);
}

}  // namespace
}  // namespace quarrix
