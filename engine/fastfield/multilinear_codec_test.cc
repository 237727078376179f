/*
 * Checks the multi-linear column codec from both sides: columns written by the serializer are read
 * back and their footers compared with the expected layout, and columns put together byte by byte
 * show how the reader treats a non-zero slope and damaged input. A column is its residuals, 7 zero
 * bytes, a footer, and the footer's length in 4 little-endian bytes, so a reader has to find the
 * footer from the end. The corruption cases are mostly cut or altered copies of one valid
 * hand-written column and depend on its exact byte positions.
 */
#include "engine/fastfield/multilinear_codec.h"

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/binary_serializable.h"
#include "engine/common/panic.h"
#include "engine/common/vint.h"
#include "engine/fastfield/fastfield_testing.h"

namespace quarrix {
namespace {

using namespace fastfield_testing;

// 5121 values: ten full chunks whose widths differ, and one chunk of a single value.
std::vector<uint64_t> chunked_column() {
    // The fixed seed gives the same column on each call, so a failure can be repeated.
    std::mt19937_64 rng(3);
    std::vector<uint64_t> values;
    for (uint64_t p = 0; p < 5121; ++p) {
        const uint64_t chunk = p / 512;
        // Chunk k draws from k · 1000000 up to 8^k above it: chunk 0 is all zeros, while chunk 9
        // can need 27 bits. From chunk 7 on the spread (2097152) exceeds the step between chunks,
        // so the ranges of neighbours overlap.
        values.push_back(chunk * 1000000 + rng() % (uint64_t{1} << (chunk * 3)));
    }
    return values;
}

TEST(MultiLinearCodecTest, ChunksOf512WithTheirOwnWidths) {
    const std::vector<uint64_t> values = chunked_column();
    const std::vector<uint8_t> bytes = write_with<MultiLinearInterpolFastFieldSerializer>(values);
    const auto reader = open_column<MultiLinearInterpolFastFieldReader>(bytes);
    const MultiLinearInterpolFooter& footer = reader.footer();
    EXPECT_EQ(footer.num_vals, 5121u);
    EXPECT_EQ(footer.min_value, values.front());
    // The maximum has to be searched for, since chunk 9 spreads over 2^27 and can pass the single
    // value of chunk 10.
    EXPECT_EQ(footer.max_value, *std::max_element(values.begin(), values.end()));
    // 5121 = 10 · 512 + 1 gives eleven records. A wrong count ends the test here, because a
    // twelfth record would index past the end of values below.
    ASSERT_EQ(footer.interpolations.size(), 11u);

    uint64_t data_start = 0;
    for (size_t k = 0; k < footer.interpolations.size(); ++k) {
        SCOPED_TRACE(k);
        const MultiLinearInterpolFunction& function = footer.interpolations[k];
        EXPECT_EQ(function.start_pos, 512 * k);
        EXPECT_EQ(function.data_start, data_start);
        EXPECT_EQ(function.base_value, values[512 * k]);
        // Compared by bits, so −0.0 fails where a float comparison would let it pass.
        EXPECT_EQ(std::bit_cast<uint32_t>(function.slope), 0u);
        const size_t chunk_len = k < 10 ? 512 : 1;
        // Chunks start on whole bytes. A full chunk of width 3 takes 512 · 3 / 8 = 192 bytes;
        // rounding up can matter only for the short last chunk.
        data_start += (chunk_len * function.num_bits + 7) / 8;
    }
    // A single value is its own base, and chunk 0 repeats one value, so neither has residual bits
    // to store.
    EXPECT_EQ(footer.interpolations.back().num_bits, 0);
    EXPECT_EQ(footer.interpolations[0].num_bits, 0);

    // Residuals, padding, footer (24 fixed bytes, a one-byte count, 29 per record), length.
    const uint32_t footer_len = 24 + 1 + 11 * 29;
    // The footer comes to 24 + 1 + 319 = 344 bytes, which the length field below it must repeat
    // without counting its own 4 bytes.
    EXPECT_EQ(bytes.size(), data_start + 7 + footer_len + 4);
    Bytes length_field = Bytes(bytes).last(4);
    EXPECT_EQ(deserialize<uint32_t>(length_field).value(), footer_len);

    expect_reads_back(reader, values);
    std::vector<uint64_t> range(4);
    // Positions 510 to 513 take two values from chunk 0 and two from chunk 1, so the read has to
    // change records midway.
    reader.get_range(510, range);
    EXPECT_EQ(range, std::vector<uint64_t>(values.begin() + 510, values.begin() + 514));
}

TEST(MultiLinearCodecTest, PositionBeyondTheLastChunkStops) {
    const auto reader = open_column<MultiLinearInterpolFastFieldReader>(
        write_with<MultiLinearInterpolFastFieldSerializer>(chunked_column()));
    // The last chunk has width 0, so its whole range of 512 positions answers its base; the
    // next position has no record.
    EXPECT_EQ(reader.value_at(5631), reader.footer().interpolations.back().base_value);
    // 5632 / 512 = 11, while the records are numbered 0 to 10.
    EXPECT_THROW((void)reader.value_at(5632), Panic);
}

// A column of one chunk written by hand, residuals at width 8 followed by the padding.
std::vector<uint8_t> one_chunk_column(std::vector<uint8_t> residuals,
                                      uint64_t base_value,
                                      uint64_t residual_shift,
                                      float slope) {
    // Counted before the move on the next line, which leaves the parameter without dependable
    // contents.
    const uint64_t num_vals = residuals.size();
    std::vector<uint8_t> bytes = std::move(residuals);
    bytes.insert(bytes.end(), 7, 0);
    std::vector<uint8_t> footer;
    // The fixed 24 bytes are the count and two zero fields. The single record after the VInt count
    // is 8 + 8 + 8 + 4 + 1 = 29 bytes.
    append(footer, le64(num_vals));
    append(footer, le64(0));
    append(footer, le64(0));
    VInt::serialize_into_vec(1, footer);
    append(footer, le64(0));
    append(footer, le64(base_value));
    append(footer, le64(residual_shift));
    const auto slope_bits = std::bit_cast<uint32_t>(slope);
    for (size_t i = 0; i < 4; ++i) {
        footer.push_back(static_cast<uint8_t>(slope_bits >> (8 * i)));
    }
    // The width is the footer's last byte, just before the 4 length bytes; the corrupt-width case
    // relies on that place.
    footer.push_back(8);
    append(bytes, footer);
    for (size_t i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(footer.size() >> (8 * i)));
    }
    return bytes;
}

// With slope −1.5, position 1 gives 100 + 10 − 1 − 5 = 104: the product is cut towards zero, where
// rounding down would give 103. Position 2 gives 100 + 20 − 3 − 5 = 112. With slope 2.5, position
// 1 gives 100 + 10 + 2 − 5 = 107.
TEST(MultiLinearCodecTest, ReaderAppliesAStoredSlope) {
    // base + residual + to_i64(slope · i) − shift, a negative product subtracting.
    const struct {
        float slope;
        std::vector<uint64_t> expected;
    } cases[] = {
        {-1.5f, {95, 104, 112}},
        {2.5f, {95, 107, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slope);
        const auto reader = open_column<MultiLinearInterpolFastFieldReader>(
            one_chunk_column({0, 10, 20}, 100, 5, c.slope));
        expect_reads_back(reader, c.expected);
    }
}

TEST(MultiLinearCodecTest, CorruptFootersFailToOpen) {
    const std::vector<uint8_t> valid = one_chunk_column({0, 10, 20}, 100, 5, 0.0f);
    // Three residual bytes of width 8, then the padding.
    const size_t footer_start = 3 + 7;
    const auto with_length = [](std::vector<uint8_t> body, uint32_t length) {
        for (size_t i = 0; i < 4; ++i) {
            body.push_back(static_cast<uint8_t>(length >> (8 * i)));
        }
        return body;
    };
    // Keeps the data and the first len footer bytes and writes a length that agrees with the cut.
    // The length check therefore passes and the failure comes from parsing: 20 ends inside the
    // third fixed field, 24 just before the count, and 53 just before the record's width byte.
    const auto footer_cut_to = [&](size_t len) {
        std::vector<uint8_t> body(valid.begin(), valid.begin() + footer_start + len);
        return with_length(body, static_cast<uint32_t>(len));
    };
    std::vector<uint8_t> bad_width = valid;
    // Only the width changes, at index 68 − 5 = 63, so the footer still has its full length.
    bad_width[valid.size() - 5] = 60;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        IoErrorKind kind;
        // Null where only the error kind is checked.
        const char* message;
    } cases[] = {
        {"three bytes", {0, 0, 0}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
        {"length beyond the column", with_length({1, 2, 3}, 4), IoErrorKind::InvalidData, nullptr},
        {"fixed fields cut", footer_cut_to(20), IoErrorKind::UnexpectedEof,
         "failed to fill whole buffer"},
        {"count cut", footer_cut_to(24), IoErrorKind::InvalidData,
         "Reach end of buffer while reading VInt"},
        {"record cut", footer_cut_to(24 + 1 + 28), IoErrorKind::UnexpectedEof,
         "failed to fill whole buffer"},
        {"width 60", bad_width, IoErrorKind::InvalidData, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader =
            MultiLinearInterpolFastFieldReader::open_from_bytes(OwnedBytes::from_vec(c.bytes));
        ASSERT_FALSE(reader.has_value());
        EXPECT_EQ(reader.error().kind(), c.kind);
        if (c.message != nullptr) {
            EXPECT_EQ(reader.error().message(), c.message);
        }
    }
}

}  // namespace
}  // namespace quarrix
