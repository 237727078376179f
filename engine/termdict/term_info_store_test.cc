/*
 * Checks the term-info store from both sides: the bytes the writer lays down and the term infos
 * read back from them. The round-trip tests push infos through write_store, reopen the bytes with
 * open_store and compare get with the input. The others cover refusals: a range too long for a
 * block's first term, ranges that do not follow on, and stores damaged in one place. Byte
 * positions count from a 16-byte header followed by the 39-byte metas.
 */
#include "engine/termdict/term_info_store.h"

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/guard_page_testing.h"
#include "engine/common/io.h"
#include "engine/common/panic.h"
#include "engine/termdict/termdict_testing.h"

namespace quarrix {
namespace {

using termdict_fixtures::contiguous_infos;

std::vector<uint8_t> write_store(const std::vector<TermInfo>& infos) {
    TermInfoStoreWriter writer;
    for (const TermInfo& info : infos) {
        const auto pushed = writer.push(info);
        // EXPECT, not ASSERT: a gtest ASSERT returns without a value, so it does not compile in a
        // function that returns one.
        EXPECT_TRUE(pushed.has_value()) << pushed.error().display();
    }
    VecWriter out;
    EXPECT_TRUE(writer.serialize(out).has_value());
    return out.take();
}

// Against a guard page: the last term's ends are read from the store's very last bytes.
TermInfoStore open_store(const std::vector<uint8_t>& bytes) {
    auto store = TermInfoStore::open(guarded_bytes(bytes, true));
    EXPECT_TRUE(store.has_value()) << store.error().display();
    return std::move(store).value();
}

uint64_t u64_at(const std::vector<uint8_t>& bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
        // The byte is widened before the shift, as an int cannot be shifted by up to 56 bits.
        value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

void put_u64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

TermInfo info(uint32_t doc_freq, ByteRange postings, ByteRange positions = {}) {
    return TermInfo{doc_freq, postings, positions};
}

// The widths come from the terms after the first and the closing ends: the largest doc_freq is 3
// (2 bits), the largest offsets are 12 and 10 (4 bits each). The first record is 5 + 3 * 16 + 1 *
// 256 = 0x135, whose low byte is the 0x35 that opens the packed part.
TEST(TermInfoStoreTest, WritesOneBlockByteForByte) {
    const std::vector<TermInfo> infos = {
        info(2, {0, 5}, {0, 3}),
        info(1, {5, 7}, {3, 4}),
        info(3, {7, 12}, {4, 10}),
    };
    const std::vector<uint8_t> expected = {
        39, 0, 0, 0, 0, 0, 0, 0,  // block-meta length
        3, 0, 0, 0, 0, 0, 0, 0,   // term count
        // Block 0: offset 0, then the first term whole, then D = 2, P = 4, Q = 4.
        0, 0, 0, 0, 0, 0, 0, 0,  //
        2, 0, 0, 0,              // doc_freq
        0, 0, 0, 0, 0, 0, 0, 0,  // postings start
        5, 0, 0, 0,              // postings length
        0, 0, 0, 0, 0, 0, 0, 0,  // positions start
        3, 0, 0, 0,              // positions length
        2, 4, 4,                 // D, P, Q
        // (5, 3, 1) (7, 4, 3) and the closing (12, 10): 28 bits, least significant first.
        0x35, 0x1D, 0xCD, 0x0A,  //
    };
    EXPECT_EQ(write_store(infos), expected);
    const TermInfoStore store = open_store(expected);
    ASSERT_EQ(store.num_terms(), 3u);
    for (size_t ord = 0; ord < infos.size(); ++ord) {
        EXPECT_EQ(store.get(ord), infos[ord]) << ord;
    }
}

TEST(TermInfoStoreTest, ReadsBackEveryTermAcrossBlockBoundaries) {
    std::mt19937_64 rng(7);
    // The counts sit just under, on and just over multiples of 256, where a block closes or opens:
    // 256 terms need one meta, 257 need two.
    for (const size_t count : {1, 2, 255, 256, 257, 511, 512, 513, 1000}) {
        for (const bool with_positions : {false, true}) {
            SCOPED_TRACE(testing::Message() << count << " terms, positions " << with_positions);
            // Offsets far above 32 bits: only lengths are narrow in the block metas.
            const std::vector<TermInfo> infos =
                contiguous_infos(count, rng, with_positions, uint64_t{1} << 40);
            const std::vector<uint8_t> bytes = write_store(infos);
            const uint64_t num_blocks = (count + 255) / 256;
            ASSERT_EQ(u64_at(bytes, 0), 39 * num_blocks);
            ASSERT_EQ(u64_at(bytes, 8), count);
            for (uint64_t b = 0; b < num_blocks; ++b) {
                const size_t meta = 16 + 39 * b;
                // Each block's first term is kept whole in its meta.
                EXPECT_EQ(u64_at(bytes, meta + 12), infos[256 * b].postings_range.start);
                if (!with_positions) {
                    // Without positions every range is [0, 0), so all offsets are 0 and take no
                    // bits. The width is the meta's last byte.
                    EXPECT_EQ(bytes[meta + 38], 0) << "positions width of block " << b;
                }
            }
            const TermInfoStore store = open_store(bytes);
            ASSERT_EQ(store.num_terms(), count);
            for (size_t ord = 0; ord < count; ++ord) {
                ASSERT_EQ(store.get(ord), infos[ord]) << ord;
            }
        }
    }
}

TEST(TermInfoStoreTest, ABlockOfOneTermHoldsOnlyTheClosingPair) {
    const std::vector<TermInfo> infos = {info(9, {100, 300}, {40, 41})};
    const std::vector<uint8_t> bytes = write_store(infos);
    // D = 0; P = width(200) = 8, Q = width(1) = 1: 9 bits, two bytes.
    ASSERT_EQ(bytes.size(), 16u + 39 + 2);
    // The doc_freq of 9 does not widen D, because the first term stands whole in the meta.
    EXPECT_EQ(bytes[16 + 36], 0);
    EXPECT_EQ(bytes[16 + 37], 8);
    EXPECT_EQ(bytes[16 + 38], 1);
    EXPECT_EQ(bytes[55], 200);
    EXPECT_EQ(bytes[56], 1);
    EXPECT_EQ(open_store(bytes).get(0), infos[0]);
}

TEST(TermInfoStoreTest, ReadsTheWidestFieldsAtEveryBitShift) {
    // P = Q = 56 and D = 31: 143-bit records, so records start at every shift within a byte,
    // and the closing pair ends on the store's last byte.
    const uint64_t span = (uint64_t{1} << 56) - 1;
    std::vector<uint64_t> bounds = {0, 1000};
    for (uint64_t i = 2; i < 20; ++i) {
        bounds.push_back(span / 20 * i + i);
    }
    bounds.push_back(span);
    std::vector<TermInfo> infos;
    // As 143 = 17 * 8 + 7, each record starts one bit lower within its byte than the one before:
    // the first eight start at shifts 0, 7, 6 and so on down to 1.
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const uint32_t doc_freq = i == 7 ? (uint32_t{1} << 31) - 1 : static_cast<uint32_t>(i);
        infos.push_back(info(doc_freq, {bounds[i], bounds[i + 1]}, {bounds[i], bounds[i + 1]}));
    }
    const std::vector<uint8_t> bytes = write_store(infos);
    ASSERT_EQ(bytes[16 + 36], 31);
    ASSERT_EQ(bytes[16 + 37], 56);
    ASSERT_EQ(bytes[16 + 38], 56);
    // Nineteen records and the closing pair make 2717 + 112 = 2829 bits, rounded up to 354 bytes.
    ASSERT_EQ(bytes.size(), 16u + 39 + (19 * 143 + 112 + 7) / 8);
    const TermInfoStore store = open_store(bytes);
    for (size_t ord = 0; ord < infos.size(); ++ord) {
        EXPECT_EQ(store.get(ord), infos[ord]) << ord;
    }
}

TEST(TermInfoStoreTest, RefusesALongRangeOnlyWhereABlockStarts) {
    // Held in 64 bits, so that u32_max + 1 is 2^32 and does not wrap to 0.
    const uint64_t u32_max = std::numeric_limits<uint32_t>::max();
    TermInfoStoreWriter writer;
    const auto too_long = writer.push(info(1, {0, u32_max + 1}));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(writer.term_count(), 0u);

    // The longest range a block's first term can have, then a longer one inside the block.
    std::vector<TermInfo> infos = {info(1, {0, u32_max}, {0, u32_max}),
                                   info(2, {u32_max, 3 * u32_max}, {u32_max, u32_max})};
    // The second term ends 3 * u32_max past the block's start, an offset of 34 bits, which the
    // packed part can hold. The 254 terms after it are one byte long and fill the block.
    uint64_t end = 3 * u32_max;
    while (infos.size() < 256) {
        infos.push_back(info(3, {end, end + 1}, {u32_max, u32_max}));
        end += 1;
    }
    for (const TermInfo& i : infos) {
        ASSERT_TRUE(writer.push(i).has_value());
    }
    // Term 256 opens the second block.
    const auto refused = writer.push(info(4, {end, end + 2 * u32_max}, {u32_max, u32_max}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(writer.term_count(), 256u);
    // Starts where the refused term did, so the refusal must not have moved the expected start.
    // Its positions length is exactly u32_max, still allowed for a term that opens a block.
    infos.push_back(info(4, {end, end + 5}, {u32_max, u32_max + u32_max}));
    ASSERT_TRUE(writer.push(infos.back()).has_value());

    VecWriter out;
    ASSERT_TRUE(writer.serialize(out).has_value());
    const TermInfoStore store = open_store(out.take());
    ASSERT_EQ(store.num_terms(), infos.size());
    for (const size_t ord : {0, 1, 2, 255, 256}) {
        EXPECT_EQ(store.get(ord), infos[ord]) << ord;
    }
}

// The first bad range leaves a gap after 10; the second starts at 10 as it should but ends before
// it starts.
TEST(TermInfoStoreTest, RangesThatDoNotFollowOnStopTheThread) {
    TermInfoStoreWriter writer;
    ASSERT_TRUE(writer.push(info(1, {0, 10})).has_value());
    EXPECT_THROW((void)writer.push(info(1, {11, 12})), Panic);
    EXPECT_THROW((void)writer.push(info(1, {10, 9})), Panic);
}

TEST(TermInfoStoreTest, OpeningRejectsPartsThatDoNotFit) {
    std::mt19937_64 rng(11);
    // Two blocks: 256 terms and 44.
    const std::vector<uint8_t> valid = write_store(contiguous_infos(300, rng, true));
    const size_t meta0 = 16;
    const size_t meta1 = 16 + 39;
    const size_t packed = 16 + 2 * 39;
    auto with = [&](auto change) {
        std::vector<uint8_t> bytes = valid;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // For 300 terms the metas take 2 * 39 = 78 bytes: 79 is no multiple of 39, 117 is one meta too
    // many, and 513 terms would need three. With a count of 2^64 - 1, rounding up by adding 255
    // would wrap to 254 and give no blocks. 57 is one bit more than the widest field read back
    // above. A start of 2^64 - 4 leaves room for offsets up to 3 only.
    const Case cases[] = {
        {"shorter than the header", std::vector<uint8_t>(valid.begin(), valid.begin() + 15)},
        {"meta length off by one", with([&](auto& b) { put_u64(b, 0, 79); })},
        {"meta length of three blocks", with([&](auto& b) { put_u64(b, 0, 117); })},
        {"more terms than metas", with([&](auto& b) { put_u64(b, 8, 513); })},
        {"a term count near 2^64", with([&](auto& b) { put_u64(b, 8, ~uint64_t{0}); })},
        {"metas past the end", std::vector<uint8_t>(valid.begin(), valid.begin() + packed - 1)},
        {"second block's offset past the end",
         with([&](auto& b) { put_u64(b, meta1, valid.size() - packed + 1); })},
        {"second block's bits past the end", std::vector<uint8_t>(valid.begin(), valid.end() - 1)},
        {"width 57", with([&](auto& b) { b[meta0 + 36] = 57; })},
        {"width 64", with([&](auto& b) { b[meta1 + 38] = 64; })},
        {"postings offsets beyond 2^64",
         with([&](auto& b) { put_u64(b, meta0 + 12, ~uint64_t{0} - 3); })},
        {"positions offsets beyond 2^64",
         with([&](auto& b) { put_u64(b, meta1 + 24, ~uint64_t{0} - 3); })},
    };
    // The undamaged store must open, or the rejections below would say nothing about the changes.
    ASSERT_TRUE(TermInfoStore::open(OwnedBytes::from_vec(valid)).has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = TermInfoStore::open(OwnedBytes::from_vec(c.bytes));
        ASSERT_FALSE(store.has_value());
        EXPECT_EQ(store.error().kind(), QuarrixError::Kind::DataCorruption);
    }
}

}  // namespace
}  // namespace quarrix
