/*
 * Checks which codec wins for a column, what its estimate is and which bytes are then written. The
 * helpers build columns and run choose_codec on statistics taken from the values; other tests call
 * a codec's applies_to, estimate or serialize directly, some with statistics made by hand. The
 * expected choices rest on the estimates, so a changed formula can break tests here even when
 * columns still read back.
 */
#include "engine/fastfield/codec_choice.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/fastfield/bitpacked_codec.h"
#include "engine/fastfield/fastfield_testing.h"
#include "engine/fastfield/linear_codec.h"
#include "engine/fastfield/multilinear_codec.h"

namespace quarrix {
namespace {

using namespace fastfield_testing;

constexpr uint64_t U64_MAX = ~uint64_t{0};

// The sum would wrap silently, so callers keep the last value within 64 bits; 5999 · 2^51 is the
// largest used here.
std::vector<uint64_t> line(uint64_t num_vals, uint64_t first, uint64_t step) {
    std::vector<uint64_t> values;
    for (uint64_t p = 0; p < num_vals; ++p) {
        values.push_back(first + p * step);
    }
    return values;
}

FastFieldCodecId choose(const std::vector<uint64_t>& values) {
    SpanDataAccess access(values);
    return choose_codec(access, stats_of(values));
}

TEST(CodecChoiceTest, InterpolatingCodecsNeedEnoughValuesAndNoOverflow) {
    // The numbers are min_value, max_value and num_vals. The rows stand on both sides of each
    // limit: 3 values for the linear codec, 5000 for the multilinear one.
    const struct {
        FastFieldValueStats stats;
        bool linear;
        bool multilinear;
    } cases[] = {
        {{0, 10, 1}, false, false},
        {{0, 10, 2}, false, false},
        {{0, 10, 3}, true, false},
        {{0, 10, 4999}, true, false},
        {{0, 10, 5000}, true, true},
        // max + (max − min) = 2^64 wraps; one less fits.
        {{0, uint64_t{1} << 63, 5000}, false, false},
        {{1, uint64_t{1} << 63, 5000}, true, true},
        {{U64_MAX, U64_MAX, 5000}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.stats.min_value << ".." << c.stats.max_value << " x" << c.stats.num_vals);
        EXPECT_TRUE(BitpackedFastFieldSerializer::applies_to(c.stats));
        EXPECT_EQ(LinearInterpolFastFieldSerializer::applies_to(c.stats), c.linear);
        EXPECT_EQ(MultiLinearInterpolFastFieldSerializer::applies_to(c.stats), c.multilinear);
    }
}

TEST(CodecChoiceTest, CheapestEstimateWins) {
    // A chunk-wise constant column with a little noise: a line through the whole column misses
    // by 2^40, the first chunk's line by a few units.
    std::vector<uint64_t> steps;
    for (uint64_t p = 0; p < 6000; ++p) {
        // Twelve levels, 0 to 11 · 2^40, with up to 2 added: bit-packed, the span takes 44 bits a
        // value.
        steps.push_back((p / 512) * (uint64_t{1} << 40) + p % 3);
    }
    const struct {
        const char* name;
        std::vector<uint64_t> values;
        // The last row's maximum, 5999 · 2^51, is above 2^63, so max + (max − min) would wrap and
        // both interpolating codecs drop out. Two values are too few for either.
        FastFieldCodecId expected;
    } cases[] = {
        {"constant", std::vector<uint64_t>(6000, 9), FastFieldCodecId::Bitpacked},
        {"two values", {0, uint64_t{1} << 40}, FastFieldCodecId::Bitpacked},
        {"three on a line", line(3, 0, uint64_t{1} << 40), FastFieldCodecId::LinearInterpol},
        {"three small", line(3, 0, 1000), FastFieldCodecId::Bitpacked},
        {"long line", line(6000, 5, 1 << 20), FastFieldCodecId::LinearInterpol},
        {"chunk steps", steps, FastFieldCodecId::MultiLinearInterpol},
        {"line that would wrap", line(6000, 0, uint64_t{1} << 51), FastFieldCodecId::Bitpacked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose(c.values), c.expected);
    }
}

TEST(CodecChoiceTest, EqualEstimatesGoToTheLowerId) {
    // Eight values of span 700 on the line 100·p: bit-packed costs 10/64. Off the line by 2,
    // the linear estimate is (8·3 + 56) / 512, the same 0.15625; off by 1 it is 72 / 512.
    const std::vector<uint64_t> off_by_two{0, 102, 202, 302, 402, 502, 602, 700};
    // As above, the ends stay at 0 and 700, so the slope is 700 / 7 = 100 in both columns.
    const std::vector<uint64_t> off_by_one{0, 101, 201, 301, 401, 501, 601, 700};
    SpanDataAccess access(off_by_two);
    const FastFieldValueStats stats = stats_of(off_by_two);
    // The premise of the test: if these stopped being equal, the next check would no longer
    // exercise a tie.
    ASSERT_EQ(BitpackedFastFieldSerializer::estimate(access, stats),
              LinearInterpolFastFieldSerializer::estimate(access, stats));
    EXPECT_EQ(choose(off_by_two), FastFieldCodecId::Bitpacked);
    EXPECT_EQ(choose(off_by_one), FastFieldCodecId::LinearInterpol);
}

TEST(CodecChoiceTest, EstimatesFollowTheirFormulas) {
    // Exact figures: they decide between codecs, so a reordered float operation shows here.
    const std::vector<uint64_t> values = line(6000, 0, 3);
    SpanDataAccess access(values);
    const FastFieldValueStats stats = stats_of(values);
    // The span is 5999 · 3 = 17997, which needs 15 bits.
    EXPECT_EQ(BitpackedFastFieldSerializer::estimate(access, stats), 15.0f / 64.0f);
    // The values lie on the line, so only the fixed 56 remains, over 6000 · 64 = 384000.
    EXPECT_EQ(LinearInterpolFastFieldSerializer::estimate(access, stats), 56.0f / 384000.0f);
    // The first window's line is drawn with the whole column's slope, 1533 / 5999, so at the
    // last sample (position 486) it misses by about 1334: three times that needs 12 bits.
    EXPECT_EQ(MultiLinearInterpolFastFieldSerializer::estimate(access, stats),
              (6000.0f * 12 + 11 * 29) / 384000.0f);
}

TEST(CodecChoiceTest, SerializersRefuseInvertedStatisticsBeforeWriting) {
    using Serialize =
        Result<void, IoError> (*)(Write&, const FastFieldDataAccess&, const FastFieldValueStats&,
                                  ColumnValues&, ColumnValues&);
    const struct {
        Serialize serialize;
        // The bit-packed text has no "stats." because its check sits in the streaming writer's
        // constructor, which takes bare bounds.
        const char* message;
    } cases[] = {
        {&BitpackedFastFieldSerializer::serialize, "assertion failed: min_value <= max_value"},
        {&LinearInterpolFastFieldSerializer::serialize,
         "assertion failed: stats.min_value <= stats.max_value"},
        {&MultiLinearInterpolFastFieldSerializer::serialize,
         "assertion failed: stats.min_value <= stats.max_value"},
    };
    const std::vector<uint64_t> values{5, 6, 7};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        SpanDataAccess access(values);
        RangeValues pass(values);
        RangeValues pass_again(values);
        VecWriter out;
        try {
            (void)c.serialize(out, access, FastFieldValueStats{7, 5, 3}, pass, pass_again);
            // Reached only if serialize returned; a panic goes straight to the handler.
            ADD_FAILURE() << "no panic";
        } catch (const Panic& panic) {
            EXPECT_EQ(panic.message(), c.message);
        }
        EXPECT_TRUE(out.bytes().empty());
    }
}

TEST(CodecChoiceTest, WritesTheIdByteThenTheChosenCodec) {
    ScopedLogCapture capture(Level::Debug);
    // The span 99 · 2^30 needs 37 bits: 0.58 bit-packed against 56 / 6400 = 0.009 on the line. 100
    // values are too few for the multilinear codec.
    const std::vector<uint64_t> values = line(100, 7, 1 << 30);
    SpanDataAccess access(values);
    RangeValues pass(values);
    RangeValues pass_again(values);
    VecWriter out;
    const auto id =
        write_column_with_best_codec(out, Field(3), stats_of(values), access, pass, pass_again);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, FastFieldCodecId::LinearInterpol);
    EXPECT_TRUE(capture.sink().contains(
        Level::Debug, "choosing fast field codec LinearInterpol for field_id Field(3)"));
    ASSERT_FALSE(out.bytes().empty());
    EXPECT_EQ(out.bytes()[0], LinearInterpolFastFieldSerializer::ID);
    const std::vector<uint8_t> codec_bytes(out.bytes().begin() + 1, out.bytes().end());
    // The helper writes a codec's bytes without the id, hence the copy from the second byte on.
    EXPECT_EQ(codec_bytes, write_with<LinearInterpolFastFieldSerializer>(values));
}

}  // namespace
}  // namespace quarrix
