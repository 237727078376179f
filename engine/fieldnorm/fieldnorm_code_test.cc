/*
 * Pins the norm table to literal values and checks that encoding is the floor lookup into it, at
 * chosen counts and around the value of each id above 0.
 */
#include "engine/fieldnorm/fieldnorm_code.h"

#include <utility>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

TEST(FieldNormCodeTest, TableRows) {
    // Id 49 opens group 1: 40 + 16 · 1 + 1 · 4 = 60. Id 57 opens group 2: 40 + 16 · 3 + 1 · 8 =
    // 96.
    const std::pair<uint8_t, uint32_t> rows[] = {
        {0, 0},
        {40, 40},
        {41, 42},
        {48, 56},
        {49, 60},
        {57, 96},
        {128, 32792},
        {200, 16777240},
        {249, 1207959576},
        {254, 1879048216},
        {255, 2013265944},
    };
    for (const auto& [id, value] : rows) {
        SCOPED_TRACE(int{id});
        EXPECT_EQ(FIELDNORM_ID_TO_VALUE[id], value);
        EXPECT_EQ(id_to_fieldnorm(id), value);
    }
}

TEST(FieldNormCodeTest, CountsRoundDownToTheirStep) {
    const std::pair<uint32_t, uint8_t> cases[] = {
        {0, 0},    {1, 1},     {40, 40},          {41, 40},          {42, 41},          {43, 41},
        {100, 57}, {1000, 87}, {2013265943, 254}, {2013265944, 255}, {UINT32_MAX, 255},
    };
    for (const auto& [count, id] : cases) {
        SCOPED_TRACE(count);
        EXPECT_EQ(fieldnorm_to_id(count), id);
    }
    // Id 87 is group 5, entry 6: 40 + 496 + 7 · 64 = 984, the step below 1000.
    EXPECT_EQ(id_to_fieldnorm(87), 984u);
}

TEST(FieldNormCodeTest, EveryIdIsTheFloorOfItsValue) {
    for (int id = 1; id < 256; ++id) {
        SCOPED_TRACE(id);
        const uint32_t value = FIELDNORM_ID_TO_VALUE[id];
        // The binary search needs strictly rising values; a repeated one would also make an id
        // unreachable.
        ASSERT_GT(value, FIELDNORM_ID_TO_VALUE[id - 1]);
        ASSERT_EQ(fieldnorm_to_id(value), id);
        ASSERT_EQ(fieldnorm_to_id(value - 1), id - 1);
    }
}

}  // namespace
}  // namespace quarrix
