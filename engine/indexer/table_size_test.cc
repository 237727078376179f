/*
 * Pins the chosen table size on both sides of its thresholds, and the error's kind and text when
 * no size fits.
 */
#include "engine/indexer/table_size.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quarrix {
namespace {

TEST(ComputeInitialTableSize, DoublesAtEachThresholdUpTo2To19) {
    struct Case {
        size_t budget;
        size_t buckets;
    };
    // Reaching a size takes 3 * 16 * buckets + 3 bytes, as the division truncates and the
    // comparison is strict: 98307 for 2048 buckets, while 98306 still gives 1024. The last row
    // stays at the 2^19 cap.
    const Case cases[] = {
        {49155, 1024},           {98306, 1024},      {98307, 2048},      {196611, 4096},
        {393219, 8192},          {786435, 16384},    {1572867, 32768},   {3145731, 65536},
        {6291459, 131072},       {12582915, 262144}, {25165826, 262144}, {25165827, 524288},
        {1'000'000'000, 524288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        const auto size = compute_initial_table_size(c.budget);
        ASSERT_TRUE(size.has_value()) << size.error().display();
        EXPECT_EQ(*size, c.buckets);
    }
}

TEST(ComputeInitialTableSize, ABudgetBelowTheSmallestTableFails) {
    // 49154 / 3 truncates to 16384, which equals the bytes of 1024 buckets and so is refused.
    for (const size_t budget : {size_t{0}, size_t{49154}}) {
        SCOPED_TRACE(budget);
        const auto size = compute_initial_table_size(budget);
        ASSERT_FALSE(size.has_value());
        EXPECT_EQ(size.error().kind(), QuarrixError::Kind::InvalidArgument);
        EXPECT_EQ(size.error().text(),
                  fmt::format("per thread memory budget (={}) is too small. Raise the memory "
                              "budget or lower the number of threads.",
                              budget));
    }
}

}  // namespace
}  // namespace quarrix
