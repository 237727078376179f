/*
 * Tests columns from writing to reading: values go through write_column_with_best_codec into a
 * slice that starts with the codec id, and the readers must give them back. The tests cover the
 * codec that gets picked, the u64 mapping of signed, floating and date values, and the errors for
 * damaged bytes.
 */
#include "engine/fastfield/fast_field_reader.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/fastfield/codec_choice.h"
#include "engine/fastfield/fastfield_testing.h"

namespace quarrix {
namespace {

using namespace fastfield_testing;

// The column with its id byte, as a sub-file holds it.
FileSlice column_file(const std::vector<uint64_t>& values) {
    SpanDataAccess access(values);
    RangeValues pass(values);
    RangeValues pass_again(values);
    VecWriter out;
    EXPECT_TRUE(
        write_column_with_best_codec(out, Field(0), stats_of(values), access, pass, pass_again)
            .has_value());
    return FileSlice::from_vec(out.take());
}

// Values exactly on a line through 0: line(3, 10) is 0, 10, 20.
std::vector<uint64_t> line(uint64_t num_vals, uint64_t step) {
    std::vector<uint64_t> values;
    for (uint64_t p = 0; p < num_vals; ++p) {
        values.push_back(p * step);
    }
    return values;
}

TEST(FastFieldReaderTest, DispatchesOnTheCodecId) {
    std::vector<uint64_t> steps;
    for (uint64_t p = 0; p < 6000; ++p) {
        // Shift and remainder bind before the |, so position 513 holds 1 << 40 | 3. The column is
        // a staircase that jumps by 2^40 every 512 positions, which a single line over the whole
        // column misses by a wide margin.
        steps.push_back((p / 512) << 40 | p % 5);
    }
    const std::pair<std::vector<uint64_t>, FastFieldCodecId> cases[] = {
        {{3, 1, 4, 1, 5}, FastFieldCodecId::Bitpacked},
        {line(100, 1 << 30), FastFieldCodecId::LinearInterpol},
        {steps, FastFieldCodecId::MultiLinearInterpol},
    };
    for (const auto& [values, id] : cases) {
        SCOPED_TRACE(codec_name(id));
        const auto reader = DynamicFastFieldReader<uint64_t>::open(column_file(values));
        ASSERT_TRUE(reader.has_value()) << reader.error().display();
        // Reading the values back would succeed with any codec, so the id is what shows that the
        // intended one was picked.
        EXPECT_EQ(reader->column().codec_id(), id);
        for (size_t p = 0; p < values.size(); ++p) {
            ASSERT_EQ(reader->get(static_cast<DocId>(p)), values[p]);
        }
        EXPECT_EQ(reader->min_value(), *std::min_element(values.begin(), values.end()));
        EXPECT_EQ(reader->max_value(), *std::max_element(values.begin(), values.end()));
    }
}

TEST(FastFieldReaderTest, TypedReadersInvertTheValueMapping) {
    const std::vector<int64_t> ints{-5, 0, 17};
    std::vector<uint64_t> mapped;
    for (const int64_t v : ints) {
        // Columns store u64 only, so the test maps the values itself before writing and expects
        // the typed reader to undo it.
        mapped.push_back(i64_to_u64(v));
    }
    const auto i64_reader = DynamicFastFieldReader<int64_t>::open(column_file(mapped)).value();
    // get_range fetches as many values as the span has room for, hence the size of 3 up front.
    std::vector<int64_t> read(3);
    i64_reader.get_range(0, read);
    EXPECT_EQ(read, ints);
    // The stored minimum was taken over the mapped u64 values, so -5 comes back only if the
    // mapping keeps the order of signed numbers.
    EXPECT_EQ(i64_reader.min_value(), -5);
    EXPECT_EQ(i64_reader.max_value(), 17);

    const std::vector<uint64_t> floats{f64_to_u64(-2.5), f64_to_u64(0.0), f64_to_u64(1e300)};
    const auto f64_reader = DynamicFastFieldReader<double>::open(column_file(floats)).value();
    EXPECT_EQ(f64_reader.get(0), -2.5);
    EXPECT_EQ(f64_reader.get(2), 1e300);
    EXPECT_EQ(f64_reader.min_value(), -2.5);

    // Whole seconds; values no DateTime can hold clamp to its ends.
    const std::vector<uint64_t> dates{i64_to_u64(-86400), i64_to_u64(1700000000), 0, ~uint64_t{0}};
    const auto date_reader = DynamicFastFieldReader<DateTime>::open(column_file(dates)).value();
    EXPECT_EQ(date_reader.get(0), DateTime(std::chrono::seconds(-86400)));
    EXPECT_EQ(date_reader.get(1), DateTime(std::chrono::seconds(1700000000)));
    EXPECT_EQ(date_reader.get(2), DateTime::min());
    EXPECT_EQ(date_reader.get(3), DateTime::max());
}

TEST(FastFieldReaderTest, CorruptColumnsFailToOpen) {
    std::vector<uint8_t> short_bitpacked{1};
    // resize fills with zeros, leaving the id byte 1 and nine bytes that its codec must refuse.
    short_bitpacked.resize(10);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        QuarrixError::Kind kind;
        const char* text;
    } cases[] = {
        {"unknown id",
         {4, 0, 0, 0},
         QuarrixError::Kind::DataCorruption,
         "unknown fastfield id 4. Data corrupted or using old quarrix version."},
        {"empty", {}, QuarrixError::Kind::DataCorruption, nullptr},
        {"codec refuses", short_bitpacked, QuarrixError::Kind::IoError, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = ColumnCodecReader::open(FileSlice::from_vec(c.bytes));
        // Fatal, because the error() calls below need a failed result.
        ASSERT_FALSE(reader.has_value());
        EXPECT_EQ(reader.error().kind(), c.kind);
        // Cases without a text check the kind alone. The one that has a text is a DataCorruption,
        // so asking for that payload fits.
        if (c.text != nullptr) {
            EXPECT_EQ(reader.error().data_corruption_payload().comment, c.text);
        }
    }
}

}  // namespace
}  // namespace quarrix
