/*
 * Checks that SkipReader's bulk step over blocks agrees with advancing one block at a time.
 * `skip_data` serialises nine made-up entries for a given option, and `state` turns a reader's
 * visible position into a comparable tuple. The main test drives two readers over equal data, one
 * by `advance` and one by `advance_while`, and compares both the maxima offered to the predicate
 * and the final states. A second test covers a reader already on the tail.
 */
#include "engine/postings/skip.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/bitpack4x_kernels.h"

namespace quarrix {
namespace {

// From block 0, nine blocks let the `passing` values below stop on the last full block (8), just
// reach the tail (9) and overrun it (20).
constexpr size_t BLOCKS = 9;
// A tail after the full blocks.
constexpr uint32_t DOC_FREQ = BLOCKS * bitpack4x::BLOCK_LEN + 37;

// Entries that differ block to block in every field, one stored frequency of 255 or more.
OwnedBytes skip_data(IndexRecordOption option) {
    SkipSerializer skips;
    for (size_t b = 0; b < BLOCKS; ++b) {
        skips.write_doc(static_cast<DocId>(200 * b + 199), static_cast<uint8_t>(b % 7 + 1));
        // A basic entry is just the last doc and the doc width, 5 bytes; writing more would
        // misplace the entries after it.
        if (option == IndexRecordOption::Basic) {
            continue;
        }
        skips.write_term_freq(static_cast<uint8_t>(b % 5 + 2));
        if (option == IndexRecordOption::Position) {
            skips.write_total_term_freq(static_cast<uint32_t>(1000 * b + 130));
        }
        // Block 4's 300 is stored as 255 and read back as 4294967295, so that case is compared
        // too.
        skips.write_blockwand_max(static_cast<uint8_t>(b * 29 % 256), b == 4 ? 300 : b + 1);
    }
    const Bytes data = skips.data();
    return OwnedBytes::from_vec(std::vector<uint8_t>(data.begin(), data.end()));
}

// Everything a reader tells of where it is.
auto state(const SkipReader& reader) {
    const BlockInfo& info = reader.block_info();
    return std::make_tuple(reader.last_doc_in_block(), reader.last_doc_in_previous_block(),
                           reader.byte_offset(), reader.position_offset(), reader.remaining_docs(),
                           info.bitpacked, info.doc_num_bits, info.tf_num_bits, info.tf_sum,
                           info.block_wand_fieldnorm_id, info.block_wand_term_freq,
                           info.tail_num_docs);
}

// Passing the entries in place must leave the reader where advancing over the same blocks one
// by one does, and ask about each block's stored maximum as its BlockInfo gives it.
TEST(SkipReader, AdvanceWhileEndsWhereAdvancingBlockByBlockDoes) {
    for (const IndexRecordOption option :
         {IndexRecordOption::Basic, IndexRecordOption::Freq, IndexRecordOption::Position}) {
        for (const size_t start : {size_t{0}, size_t{3}}) {
            // Blocks passed before the first that fails; BLOCKS and more run into the tail.
            for (const size_t passing : {0, 1, 2, 5, 8, 9, 20}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(option)) + " from block " +
                             std::to_string(start) + " passing " + std::to_string(passing));
                SkipReader stepped(skip_data(option), DOC_FREQ, option);
                SkipReader walked(skip_data(option), DOC_FREQ, option);
                // Starting at block 3 makes the byte offset nonzero, so a bulk step that set it
                // instead of adding to it would show.
                for (size_t b = 0; b < start; ++b) {
                    stepped.advance();
                    walked.advance();
                }
                std::vector<std::pair<uint8_t, uint32_t>> asked_of_blocks;
                for (size_t b = start; b < start + passing && stepped.block_info().bitpacked; ++b) {
                    asked_of_blocks.emplace_back(stepped.block_info().block_wand_fieldnorm_id,
                                                 stepped.block_info().block_wand_term_freq);
                    stepped.advance();
                }
                if (stepped.block_info().bitpacked) {
                    asked_of_blocks.emplace_back(stepped.block_info().block_wand_fieldnorm_id,
                                                 stepped.block_info().block_wand_term_freq);
                }
                std::vector<std::pair<uint8_t, uint32_t>> asked;
                const bool moved = walked.advance_while([&](uint8_t id, uint32_t term_freq) {
                    asked.emplace_back(id, term_freq);
                    // The size already includes this call: with `passing` 2 from block 3, blocks 3
                    // and 4 pass and block 5 is refused, leaving 1189 − 5 · 128 = 549 remaining
                    // documents.
                    return asked.size() <= passing;
                });
                EXPECT_EQ(moved, passing > 0);
                EXPECT_EQ(asked, asked_of_blocks);
                EXPECT_EQ(state(walked), state(stepped));
            }
        }
    }
}

TEST(SkipReader, AdvanceWhileOnTheTailMovesNothing) {
    SkipReader reader(skip_data(IndexRecordOption::Freq), DOC_FREQ, IndexRecordOption::Freq);
    while (reader.block_info().bitpacked) {
        reader.advance();
    }
    const auto before = state(reader);
    bool asked = false;
    // The predicate would pass anything, so the false result comes from the tail check, which must
    // precede the count of following blocks: 37 / 128 − 1 would wrap around.
    EXPECT_FALSE(reader.advance_while([&](uint8_t, uint32_t) { return asked = true; }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(state(reader), before);
}

}  // namespace
}  // namespace quarrix
