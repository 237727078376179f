/*
 * Checks the posting block codec both by its exact bytes and by round trips. Packed blocks are
 * compared with a slow packer written here from the layout, then decoded again at every width from
 * 0 to 32. VInt blocks are compared with bytes worked out by hand, and their decoding is tried on
 * padding, block limits and damaged data. Where the vector kernels are built, they are also
 * compared directly with the scalar ones. The random generators have fixed seeds, so a failure
 * repeats with the same values.
 */
#include "engine/common/block_bitpacker4x.h"

#include <array>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

using Block = std::array<uint32_t, 128>;

// The lane layout written one bit at a time: value i, slot i / 4 of lane i % 4, bit k of the
// lane stream is bit k % 32 of lane word k / 32, stored little-endian at 16·word + 4·lane.
std::vector<uint8_t> reference_pack(const Block& values, uint8_t width) {
    // 128 values of `width` bits are 128 · width / 8 = 16 · width bytes, which is none at width 0.
    std::vector<uint8_t> bytes(16 * width, 0);
    for (size_t i = 0; i < 128; ++i) {
        const size_t lane = i % 4;
        const size_t slot = i / 4;
        for (size_t k = 0; k < width; ++k) {
            if ((values[i] >> k) & 1) {
                // At width 8, value 5 is slot 1 of lane 1: its bits 8 to 15 of the lane stream
                // land in byte 0 + 4 + 1 = 5. The shift below can use bit % 8 directly because 32
                // is a multiple of 8.
                const size_t bit = slot * width + k;
                const size_t byte = 16 * (bit / 32) + 4 * lane + (bit % 32) / 8;
                bytes[byte] |= static_cast<uint8_t>(1u << (bit % 8));
            }
        }
    }
    return bytes;
}

Block random_block(std::mt19937& rng, uint8_t width) {
    Block values;
    // Shifting a 32-bit value by 32 is undefined, so the full width needs its own mask. Width 0
    // gives mask 0 and a block of zeros.
    const uint32_t mask = width == 32 ? ~uint32_t{0} : (uint32_t{1} << width) - 1;
    for (uint32_t& value : values) {
        value = static_cast<uint32_t>(rng()) & mask;
    }
    if (width > 0) {
        // The top bit of the width, so the encoder picks exactly this width.
        values[rng() % 128] |= uint32_t{1} << (width - 1);
    }
    return values;
}

// Uses a random block as the differences and sums them up from `initial`. The sum may wrap, so at
// large widths the values need not ascend; their wrapping differences are still the drawn ones,
// whose OR has exactly `delta_width` bits.
Block sorted_block(std::mt19937& rng, uint32_t initial, uint8_t delta_width) {
    Block values = random_block(rng, delta_width);
    uint32_t running = initial;
    for (uint32_t& value : values) {
        running += value;
        value = running;
    }
    return values;
}

// Copies the bytes, since the encoder's result is a view of its own buffer that the next call
// overwrites.
std::vector<uint8_t> to_vec(Bytes bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(BlockBitpacker4xTest, WidthThreeSplitsValue42AcrossLaneTwoWords) {
    Block values{};
    values[42] = 0b111;
    BlockEncoder encoder;
    const PackedBlock packed = encoder.compress_block_unsorted(values);
    ASSERT_EQ(packed.num_bits, 3);
    std::vector<uint8_t> expected(48, 0);
    // Slot 10 starts at bit 30 of lane 2: bits 30–31 of word 0 (bytes 8–11), bit 0 of word 1
    // (bytes 24–27).
    expected[11] = 0xC0;
    expected[24] = 0x01;
    EXPECT_EQ(to_vec(packed.bytes), expected);
}

TEST(BlockBitpacker4xTest, EveryWidthMatchesTheBitByBitLayoutAndRoundTrips) {
    std::mt19937 rng(1);
    BlockEncoder encoder;
    BlockDecoder decoder;
    for (uint8_t width = 0; width <= 32; ++width) {
        SCOPED_TRACE(testing::Message() << "width " << int{width});
        for (int round = 0; round < 4; ++round) {
            const Block values = random_block(rng, width);
            const PackedBlock packed = encoder.compress_block_unsorted(values);
            ASSERT_EQ(packed.num_bits, width);
            ASSERT_EQ(to_vec(packed.bytes), reference_pack(values, width));

            // Trailing bytes must be left alone: the next block follows in the same buffer.
            std::vector<uint8_t> data = to_vec(packed.bytes);
            data.push_back(0xFF);
            // The count must cover the block alone, without the extra byte, as a caller uses it to
            // find the next block.
            ASSERT_EQ(decoder.uncompress_block_unsorted(data, width), 16u * width);
            ASSERT_EQ(decoder.output_len(), 128u);
            ASSERT_TRUE(std::equal(values.begin(), values.end(), decoder.output().begin()));
        }
    }
}

TEST(BlockBitpacker4xTest, SortedBlocksPackDifferencesFromTheInitialValue) {
    std::mt19937 rng(2);
    BlockEncoder encoder;
    BlockDecoder decoder;
    // The last initial value makes the running sum wrap past 2^32.
    for (const uint32_t initial : {0u, 1000u, 0xFFFFFF00u}) {
        for (uint8_t width = 0; width <= 32; ++width) {
            SCOPED_TRACE(testing::Message() << "initial " << initial << ", width " << int{width});
            const Block values = sorted_block(rng, initial, width);
            Block deltas;
            // Works out the differences again with unsigned wrapping, independently of the
            // encoder, so that the packed bytes can be checked before decoding.
            uint32_t previous = initial;
            for (size_t i = 0; i < 128; ++i) {
                deltas[i] = values[i] - previous;
                previous = values[i];
            }
            const PackedBlock packed = encoder.compress_block_sorted(values, initial);
            ASSERT_EQ(packed.num_bits, width);
            ASSERT_EQ(to_vec(packed.bytes), reference_pack(deltas, width));
            ASSERT_EQ(decoder.uncompress_block_sorted(packed.bytes, initial, width), 16u * width);
            ASSERT_TRUE(std::equal(values.begin(), values.end(), decoder.output().begin()));
        }
    }
}

TEST(BlockBitpacker4xTest, WidthZeroBlocksAreEmptyAndDecodeToZerosOrTheInitialValue) {
    BlockEncoder encoder;
    BlockDecoder decoder;
    const Block zeros{};
    const PackedBlock unsorted = encoder.compress_block_unsorted(zeros);
    EXPECT_EQ(unsorted.num_bits, 0);
    EXPECT_TRUE(unsorted.bytes.empty());

    Block same;
    same.fill(77);
    // Each value equals the initial one, so the differences are all zero and nothing is stored.
    // Decoding then depends wholly on being given the same initial value, 77.
    const PackedBlock sorted = encoder.compress_block_sorted(same, 77);
    EXPECT_EQ(sorted.num_bits, 0);
    EXPECT_TRUE(sorted.bytes.empty());

    // Leave other values in the output first: width 0 must overwrite every slot.
    decoder.uncompress_vint_unsorted(std::vector<uint8_t>{}, 0, 5);
    // Empty data passes the length check here because a block of width 0 takes 0 bytes.
    EXPECT_EQ(decoder.uncompress_block_unsorted({}, 0), 0u);
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), decoder.output().begin()));
    EXPECT_EQ(decoder.uncompress_block_sorted({}, 77, 0), 0u);
    EXPECT_TRUE(std::equal(same.begin(), same.end(), decoder.output().begin()));
}

TEST(BlockBitpacker4xTest, HighBitGivesWidth32WithOneValuePerLaneWord) {
    Block values;
    for (uint32_t i = 0; i < 128; ++i) {
        values[i] = i * 0x01010101u;
    }
    // The largest value so far is 127 · 0x01010101 = 0x7F7F7F7F, which has 31 bits; this one alone
    // forces width 32.
    values[5] = 0x80000000u;
    BlockEncoder encoder;
    const PackedBlock packed = encoder.compress_block_unsorted(values);
    ASSERT_EQ(packed.num_bits, 32);
    ASSERT_EQ(packed.bytes.size(), 512u);
    for (size_t i = 0; i < 128; ++i) {
        // At this width each slot fills one lane word, and the offset comes to 4 · i: the block is
        // the plain little-endian array.
        const size_t at = 16 * (i / 4) + 4 * (i % 4);
        // The last byte is widened before its shift: as an int, a byte of 0x80 or more moved up by
        // 24 would run into the sign bit.
        const uint32_t word = packed.bytes[at] | packed.bytes[at + 1] << 8 |
                              packed.bytes[at + 2] << 16 |
                              static_cast<uint32_t>(packed.bytes[at + 3]) << 24;
        ASSERT_EQ(word, values[i]) << "value " << i;
    }
}

TEST(BlockBitpacker4xTest, DataShorterThanTheBlockStopsTheThread) {
    BlockDecoder decoder;
    // Width 5 needs 80 bytes, so this is one short.
    const std::vector<uint8_t> data(16 * 5 - 1, 0);
    EXPECT_THROW(decoder.uncompress_block_unsorted(data, 5), Panic);
    EXPECT_THROW(decoder.uncompress_block_sorted(data, 0, 5), Panic);
    // 1024 bytes would be more than 16 · 33 = 528, so it is the width that is refused here, not
    // the length.
    EXPECT_THROW(decoder.uncompress_block_unsorted(std::vector<uint8_t>(1024, 0), 33), Panic);
}

TEST(BlockBitpacker4xTest, VIntBlocksEncodeDifferencesAndPadTheOutput) {
    BlockEncoder encoder;
    const std::vector<uint32_t> docs{5, 7, 300};
    // Differences from 3: 2, 2, 293 (= 0x25 + 2·128).
    const std::vector<uint8_t> sorted_bytes = to_vec(encoder.compress_vint_sorted(docs, 3));
    EXPECT_EQ(sorted_bytes, (std::vector<uint8_t>{0x82, 0x82, 0x25, 0x82}));
    const std::vector<uint8_t> unsorted_bytes = to_vec(encoder.compress_vint_unsorted(docs));
    // The high bit marks the last byte of a VInt and the low seven bits come first: 300 = 0x2C + 2
    // · 128 gives 0x2C, then 2 with the mark, 0x82.
    EXPECT_EQ(unsorted_bytes, (std::vector<uint8_t>{0x85, 0x87, 0x2C, 0x82}));

    BlockDecoder decoder;
    std::vector<uint8_t> data = sorted_bytes;
    data.insert(data.end(), unsorted_bytes.begin(), unsorted_bytes.end());
    // Two blocks lie back to back, and the count returned here is where the second decoding
    // starts.
    const size_t used = decoder.uncompress_vint_sorted(data, 3, 3, 0x7FFFFFFF).value();
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(std::vector<uint32_t>(decoder.output().begin(), decoder.output().end()), docs);
    EXPECT_EQ(decoder.full_output()[3], 0x7FFFFFFFu);
    EXPECT_EQ(decoder.full_output()[127], 0x7FFFFFFFu);

    EXPECT_EQ(decoder.uncompress_vint_unsorted(Bytes(data).subspan(used), 3, 0), 4u);
    EXPECT_EQ(std::vector<uint32_t>(decoder.output().begin(), decoder.output().end()), docs);
    // This slot held 0x7FFFFFFF after the first decoding, so the zero shows that the second one
    // padded it anew.
    EXPECT_EQ(decoder.full_output()[3], 0u);
}

// A VInt of each length, read both where the data runs on past its longest length and where
// it ends with the VInt, decodes to the same value and length.
TEST(BlockBitpacker4xTest, VIntsOfEveryLengthDecodeAlikeAtTheEndOfTheDataAndBeforeIt) {
    struct Case {
        uint32_t value;
        size_t len;
    };
    // The values lie on both sides of each 7-bit step, such as 2^14 − 1 in two bytes and 2^14 in
    // three.
    const std::vector<Case> cases = {
        {0, 1},          {127, 1},       {128, 2},        {16383, 2},         {16384, 3},
        {(1u << 21) - 1, 3}, {1u << 21, 4}, {(1u << 28) - 1, 4}, {1u << 28, 5}, {0xFFFFFFFFu, 5},
    };
    BlockEncoder encoder;
    BlockDecoder decoder;
    for (const Case& c : cases) {
        const std::vector<uint32_t> one{c.value};
        const std::vector<uint8_t> exact = to_vec(encoder.compress_vint_unsorted(one));
        ASSERT_EQ(exact.size(), c.len) << c.value;
        std::vector<uint8_t> followed = exact;
        // Eight more bytes put even a one-byte VInt on the decoder's path for five or more bytes
        // at hand, while the exact data of one to four bytes takes the bounds-checked loop. The
        // two paths must agree.
        followed.insert(followed.end(), 8, 0x81);
        for (const std::vector<uint8_t>& data : {exact, followed}) {
            SCOPED_TRACE(::testing::Message() << c.value << " in " << data.size() << " bytes");
            EXPECT_EQ(decoder.uncompress_vint_unsorted(data, 1, 0), c.len);
            EXPECT_EQ(decoder.output(0), c.value);
            EXPECT_EQ(decoder.uncompress_vint_sorted(data, 0, 1, 0), c.len);
            EXPECT_EQ(decoder.output(0), c.value);
        }
    }
    // A fifth byte carries bits 28 to 31 only, whatever else it holds.
    const std::vector<uint8_t> wide_fifth{0x7F, 0x7F, 0x7F, 0x7F, 0xFF};
    std::vector<uint8_t> wide_followed = wide_fifth;
    wide_followed.insert(wide_followed.end(), 8, 0x81);
    for (const std::vector<uint8_t>& data : {wide_fifth, wide_followed}) {
        EXPECT_EQ(decoder.uncompress_vint_unsorted(data, 1, 0), 5u);
        // Four times 0x7F gives 28 set bits, and 0xFF & 0x0F gives the upper four. Bits 4 to 6 of
        // the fifth byte are dropped without an error.
        EXPECT_EQ(decoder.output(0), 0xFFFFFFFFu);
    }
}

// Each decoding pads every slot past its values, whatever a longer one left there.
TEST(BlockBitpacker4xTest, AShorterVIntBlockRepadsWhatALongerOneFilled) {
    BlockEncoder encoder;
    BlockDecoder decoder;
    const std::vector<uint32_t> many{4, 9, 12, 400, 70000};
    const std::vector<uint8_t> long_block = to_vec(encoder.compress_vint_sorted(many, 0));
    ASSERT_TRUE(decoder.uncompress_vint_sorted(long_block, 0, many.size(), 7).has_value());
    const std::vector<uint32_t> few{3, 1};
    const std::vector<uint8_t> short_block = to_vec(encoder.compress_vint_unsorted(few));
    ASSERT_TRUE(decoder.uncompress_vint_unsorted(short_block, 2, 0xABCDu).has_value());
    EXPECT_EQ(decoder.output_len(), 2u);
    for (size_t i = 2; i < 128; ++i) {
        ASSERT_EQ(decoder.full_output()[i], 0xABCDu) << i;
    }
    // A damaged block pads from where it stopped.
    const std::vector<uint8_t> cut_short{0x83, 0x05};
    // The long block is decoded again because the slots still hold 0xABCD from above; without
    // this, the checks below would pass even if nothing were padded.
    ASSERT_TRUE(decoder.uncompress_vint_sorted(long_block, 0, many.size(), 7).has_value());
    // 0x83 decodes to 3 in slot 0; 0x05 has no stop mark and the data ends, so padding starts at
    // slot 1.
    EXPECT_EQ(decoder.uncompress_vint_sorted(cut_short, 0, 2, 0xABCDu), std::nullopt);
    EXPECT_EQ(decoder.full_output()[1], 0xABCDu);
    EXPECT_EQ(decoder.full_output()[4], 0xABCDu);
}

TEST(BlockBitpacker4xTest, VIntUntilEndStopsAtTheEndOrAt128Values) {
    BlockEncoder encoder;
    BlockDecoder decoder;
    const std::vector<uint32_t> few{0, 1, 128, 0xFFFFFFFFu};
    decoder.uncompress_vint_unsorted_until_end(encoder.compress_vint_unsorted(few));
    EXPECT_EQ(std::vector<uint32_t>(decoder.output().begin(), decoder.output().end()), few);

    std::vector<uint32_t> many(128);
    for (uint32_t i = 0; i < 128; ++i) {
        many[i] = i * 1000;
    }
    std::vector<uint8_t> data = to_vec(encoder.compress_vint_unsorted(many));
    // A valid 129th VInt, which must stay unread: the output has 128 slots.
    data.push_back(0x81);
    decoder.uncompress_vint_unsorted_until_end(data);
    EXPECT_EQ(std::vector<uint32_t>(decoder.output().begin(), decoder.output().end()), many);

    // Empty data must bring the length back to 0, though 128 values were stored just before.
    decoder.uncompress_vint_unsorted_until_end({});
    EXPECT_EQ(decoder.output_len(), 0u);
}

TEST(BlockBitpacker4xTest, DamagedVIntBlocksAreRefused) {
    BlockDecoder decoder;
    const std::vector<uint8_t> cut_short{0x82, 0x05};
    EXPECT_EQ(decoder.uncompress_vint_unsorted(cut_short, 2, 0), std::nullopt);
    EXPECT_EQ(decoder.uncompress_vint_sorted(cut_short, 0, 2, 0), std::nullopt);
    // The same damage that gives None above stops the thread here, since this decoding has no
    // result to report it with.
    EXPECT_THROW(decoder.uncompress_vint_unsorted_until_end(cut_short), Panic);
    // Five bytes without a stop mark.
    const std::vector<uint8_t> too_long{0x01, 0x01, 0x01, 0x01, 0x01, 0x81};
    // The stop mark on the sixth byte must not rescue the value: a u32 takes at most five.
    EXPECT_EQ(decoder.uncompress_vint_unsorted(too_long, 1, 0), std::nullopt);
    // 0xFFFFFFF0 + 0x20 passes 2^32 − 1: damage, not a wrap to 0x10.
    const std::vector<uint8_t> past_u32{0xA0};
    EXPECT_EQ(decoder.uncompress_vint_sorted(past_u32, 0xFFFFFFF0u, 1, 0), std::nullopt);
    // 0xFFFFFFDF + 0x20 is exactly 2^32 − 1, the largest sum accepted.
    EXPECT_EQ(decoder.uncompress_vint_sorted(past_u32, 0xFFFFFFDFu, 1, 0), 1u);
}

#if defined(QX_HAVE_BITPACK4X_SSE2)
// The vector kernels must give the scalar reference's bytes and values at every width.
TEST(BlockBitpacker4xTest, VectorKernelsAgreeWithTheScalarReference) {
    namespace scalar = bitpack4x::scalar;
    namespace sse2 = bitpack4x::sse2;
    std::mt19937 rng(3);
    for (uint8_t width = 0; width <= 32; ++width) {
        SCOPED_TRACE(testing::Message() << "width " << int{width});
        for (int round = 0; round < 8; ++round) {
            // Values wider than the width check that both drop the same high bits.
            const Block values = random_block(rng, round == 0 ? 32 : width);
            // Neither the values nor this start are sorted, so the differences wrap often, and
            // both kernels must wrap alike.
            const uint32_t initial = static_cast<uint32_t>(rng());
            ASSERT_EQ(sse2::num_bits(values.data()), scalar::num_bits(values.data()));

            Block scalar_deltas;
            Block sse2_deltas;
            scalar::deltas(values.data(), initial, scalar_deltas.data());
            sse2::deltas(values.data(), initial, sse2_deltas.data());
            ASSERT_EQ(sse2_deltas, scalar_deltas);

            // 512 bytes is the size at width 32. Narrower widths fill only the front, so both
            // arrays start zeroed to let the whole of them be compared.
            std::array<uint8_t, 512> scalar_bytes{};
            std::array<uint8_t, 512> sse2_bytes{};
            scalar::pack(width, values.data(), scalar_bytes.data());
            sse2::pack(width, values.data(), sse2_bytes.data());
            ASSERT_EQ(sse2_bytes, scalar_bytes);

            Block scalar_out;
            Block sse2_out;
            scalar::unpack(width, scalar_bytes.data(), scalar_out.data());
            // Both read the scalar bytes, so unpacking is judged apart from the vector packing.
            sse2::unpack(width, scalar_bytes.data(), sse2_out.data());
            ASSERT_EQ(sse2_out, scalar_out);
            // The packed values are taken as differences here, though they were never made by
            // deltas(): only agreement between the kernels counts, not getting the input back.
            scalar::unpack_delta(width, scalar_bytes.data(), initial, scalar_out.data());
            sse2::unpack_delta(width, scalar_bytes.data(), initial, sse2_out.data());
            ASSERT_EQ(sse2_out, scalar_out);
        }
    }
}
#endif

}  // namespace
}  // namespace quarrix
