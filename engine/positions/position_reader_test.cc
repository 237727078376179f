#include "engine/positions/position_reader.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/positions/position_serializer.h"

namespace quarrix {
namespace {

// Summed reads ride along with the plain ones, so that each starts from whatever block and
// anchor the other left.
TEST(PositionReader, ReadsAnyRunOfDeltasAsWrittenPlainOrSummed) {
    std::mt19937_64 rng(7);
    for (const size_t n : {1, 127, 128, 129, 300, 1000}) {
        SCOPED_TRACE(::testing::Message() << n << " deltas");
        std::vector<uint32_t> deltas(n);
        for (uint32_t& delta : deltas) {
            delta =
                rng() % 10 == 0 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng() % 9);
        }
        VecWriter out;
        PositionSerializer serializer(out);
        // Written in uneven pieces, as documents hand them over.
        for (size_t i = 0; i < n;) {
            const size_t len = std::min<size_t>(n - i, 1 + rng() % 150);
            serializer.write_positions_delta(std::span<const uint32_t>(deltas).subspan(i, len));
            i += len;
        }
        ASSERT_TRUE(serializer.close_term().has_value());
        EXPECT_EQ(serializer.written_bytes(), out.bytes().size());
        PositionReader reader = PositionReader::open(OwnedBytes::from_vec(out.take())).value();
        // Mostly forward, now and then back (which starts over from the first block).
        uint64_t offset = 0;
        for (int query = 0; query < 200; ++query) {
            if (rng() % 8 == 0) {
                offset = rng() % n;
            }
            const size_t len = std::min<size_t>(n - offset, rng() % 300);
            std::vector<uint32_t> got(len);
            reader.read(offset, got);
            const std::vector<uint32_t> expected(
                deltas.begin() + static_cast<ptrdiff_t>(offset),
                deltas.begin() + static_cast<ptrdiff_t>(offset + len));
            ASSERT_EQ(got, expected) << "offset " << offset << ", " << len << " deltas";
            // The large deltas make the sums wrap.
            const uint32_t start = static_cast<uint32_t>(rng());
            std::vector<uint32_t> summed(len);
            reader.read_summed(offset, start, summed);
            std::vector<uint32_t> expected_sums;
            uint32_t sum = start;
            for (const uint32_t delta : expected) {
                sum += delta;
                expected_sums.push_back(sum);
            }
            ASSERT_EQ(summed, expected_sums) << "offset " << offset << ", " << len << " deltas";
            offset = std::min<uint64_t>(n - 1, offset + len + rng() % 3);
        }
    }
}

}  // namespace
}  // namespace quarrix
