/*
 * Tests the bit packer and unpacker against a stream built one bit at a time, so that an error in
 * the word arithmetic cannot hide in both sides of a comparison. Most cases pack into a vector,
 * close the stream and compare whole byte sequences; some then read each value back by index. The
 * last case checks that packing through a writer yields the same bytes as packing into a vector.
 * The random generators have fixed seeds, so a failure can be reproduced.
 */
#include "engine/common/bitpacker.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

// Sets the stream's bits one at a time: independent of the packer's word arithmetic.
std::vector<uint8_t> reference_stream(const std::vector<std::pair<uint64_t, uint8_t>>& values) {
    std::vector<uint8_t> bytes;
    uint64_t bit = 0;
    for (const auto& [value, width] : values) {
        // `bit` runs on across values, so each value starts right where the previous one ended,
        // whatever their widths.
        for (uint8_t k = 0; k < width; ++k, ++bit) {
            if (bit / 8 >= bytes.size()) {
                bytes.push_back(0);
            }
            if ((value >> k) & 1) {
                bytes[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
            }
        }
    }
    // The padding that close appends, added here so that whole streams can be compared.
    bytes.insert(bytes.end(), 7, 0);
    return bytes;
}

uint64_t random_below_width(std::mt19937_64& rng, uint8_t width) {
    const uint64_t value = rng();
    // Width 64 is split off because shifting a 64-bit one by 64 is undefined. Masking keeps the
    // packer's precondition that a value is below 2^width.
    return width == 64 ? value : value & ((uint64_t{1} << width) - 1);
}

// The pair around 2^56 pins the jump: 2^56 − 1 still takes 56 bits, while 2^56 has 57 significant
// bits and is given 64.
TEST(BitPackerTest, ComputeNumBitsSkipsWidthsAbove56) {
    const std::pair<uint64_t, uint8_t> cases[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 2},
        {255, 8},
        {256, 9},
        {(uint64_t{1} << 56) - 1, 56},
        {uint64_t{1} << 56, 64},
        {~uint64_t{0}, 64},
    };
    for (const auto& [value, bits] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(compute_num_bits(value), bits);
    }
}

TEST(BitPackerTest, MinmaxOfEmptyAndNonEmptySequences) {
    EXPECT_FALSE(minmax(std::vector<uint64_t>{}).has_value());
    // A single element must come back as both minimum and maximum.
    EXPECT_EQ(minmax(std::vector<uint64_t>{7}), std::make_pair(uint64_t{7}, uint64_t{7}));
    EXPECT_EQ(minmax(std::vector<uint64_t>{5, 9, 1, ~uint64_t{0}, 3}),
              std::make_pair(uint64_t{1}, ~uint64_t{0}));
}

// 15 bits take 2 bytes, and the 7 bytes of padding bring the stream to 9.
TEST(BitPackerTest, ThreeValuesOfWidthFiveClosePaddedToNineBytes) {
    BitPacker packer;
    std::vector<uint8_t> bytes;
    for (const uint64_t value : {0b10101u, 0b00111u, 0b11001u}) {
        packer.write(value, 5, bytes);
    }
    packer.close(bytes);
    // 10101 | 00111 << 5 | 11001 << 10 = 0b110010011110101.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xF5, 0x64, 0, 0, 0, 0, 0, 0, 0}));

    // Value 2 starts at bit 10: its 8-byte read covers bytes 1 to 8, the last padding byte.
    const BitUnpacker unpacker(5);
    EXPECT_EQ(unpacker.get(0, bytes), 0b10101u);
    EXPECT_EQ(unpacker.get(1, bytes), 0b00111u);
    EXPECT_EQ(unpacker.get(2, bytes), 0b11001u);
}

TEST(BitPackerTest, FlushWithNothingWaitingWritesNothing) {
    BitPacker packer;
    std::vector<uint8_t> bytes;
    packer.flush(bytes);
    EXPECT_TRUE(bytes.empty());
    // A value of width 0 adds no bits, so close has nothing to flush and writes the padding alone.
    packer.write(0, 0, bytes);
    packer.close(bytes);
    EXPECT_EQ(bytes, std::vector<uint8_t>(7, 0));
}

// Every width a stream can have, at counts that end a value on and off a word boundary; the
// reader gets exactly the bytes written, so a read past the padding would show under ASan.
TEST(BitPackerTest, EveryWidthRoundTripsAndMatchesBitByBitLayout) {
    std::mt19937_64 rng(42);
    std::vector<uint8_t> widths;
    for (uint8_t width = 0; width <= 56; ++width) {
        widths.push_back(width);
    }
    // compute_num_bits never returns 57 to 63, so those widths are left out.
    widths.push_back(64);
    for (const uint8_t width : widths) {
        for (const size_t count :
             {size_t{1}, size_t{7}, size_t{8}, size_t{63}, size_t{65}, size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << "width " << int{width} << ", count " << count);
            std::vector<std::pair<uint64_t, uint8_t>> values;
            for (size_t i = 0; i < count; ++i) {
                values.emplace_back(random_below_width(rng, width), width);
            }
            // Force the extremes in: all ones and zero.
            values[0].first = random_below_width(rng, width) |
                              (width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1);
            BitPacker packer;
            std::vector<uint8_t> bytes;
            for (const auto& [value, w] : values) {
                packer.write(value, w, bytes);
            }
            packer.close(bytes);
            ASSERT_EQ(bytes, reference_stream(values));
            // The data bits rounded up to whole bytes, plus the padding: 7 values of width 5 are
            // 35 bits, so 5 + 7 = 12 bytes.
            ASSERT_EQ(bytes.size(), (count * width + 7) / 8 + 7);

            const BitUnpacker unpacker(width);
            for (size_t i = 0; i < count; ++i) {
                ASSERT_EQ(unpacker.get(i, bytes), values[i].first) << "index " << i;
            }
        }
    }
}

TEST(BitPackerTest, MixedWidthsInOneStreamFollowTheBitLayout) {
    std::mt19937_64 rng(7);
    // One round is 311 bits, 55 more than four full words, so successive rounds start at different
    // offsets in the packer's buffer. The 64-bit entries arrive with bits already waiting or on an
    // empty buffer, and the 0 must leave the stream unchanged.
    const uint8_t pattern[] = {3, 64, 1, 56, 0, 17, 64, 64, 9, 33};
    std::vector<std::pair<uint64_t, uint8_t>> values;
    for (int round = 0; round < 20; ++round) {
        for (const uint8_t width : pattern) {
            values.emplace_back(random_below_width(rng, width), width);
        }
    }
    BitPacker packer;
    std::vector<uint8_t> bytes;
    for (const auto& [value, width] : values) {
        packer.write(value, width, bytes);
    }
    packer.close(bytes);
    EXPECT_EQ(bytes, reference_stream(values));
}

TEST(BitPackerTest, WriterAndCountingWriterGiveTheVectorBytes) {
    std::vector<uint8_t> expected;
    BitPacker to_vector;
    CountingWriter<VecWriter> counting{VecWriter()};
    BitPacker to_counting;
    for (uint64_t i = 0; i < 100; ++i) {
        // Modulo 2048 keeps each value below 2^11, as width 11 requires. The 1100 bits make 17
        // full words and 12 bits over, so close also has a partial word to flush.
        to_vector.write(i * 37 % 2048, 11, expected);
        ASSERT_TRUE(to_counting.write(i * 37 % 2048, 11, counting).has_value());
    }
    to_vector.close(expected);
    ASSERT_TRUE(to_counting.close(counting).has_value());
    EXPECT_EQ(counting.inner().bytes(), expected);
    // The counter must include the flushed partial word and the padding: 138 + 7 = 145 bytes.
    EXPECT_EQ(counting.written_bytes(), expected.size());
}

}  // namespace
}  // namespace quarrix
