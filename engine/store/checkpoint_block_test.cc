/*
 * Checks the checkpoint block format against exact bytes, by round trips and on truncated input,
 * and checks that push refuses gaps.
 */
#include "engine/store/checkpoint_block.h"

#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

TEST(CheckpointBlockTest, StoresTheFirstStartThenLengths) {
    CheckpointBlock block;
    block.push({3, 5, 100, 130});
    block.push({5, 6, 130, 131});
    // The marker byte shows that serialize appends and leaves earlier contents alone; decoding
    // below starts after it. The high bit marks a number's last byte, so 100 is stored as E4.
    std::vector<uint8_t> bytes = {0xAA};
    block.serialize(bytes);
    // n = 2, first doc 3, first offset 100, then (2 docs, 30 bytes), (1 doc, 1 byte).
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xAA, 0x82, 0x83, 0xE4, 0x82, 0x9E, 0x81, 0x81}));

    Bytes data(bytes.data() + 1, bytes.size() - 1);
    CheckpointBlock decoded;
    // This leftover checkpoint has to vanish, which shows that decoding replaces the contents.
    decoded.push({0, 1, 0, 1});
    ASSERT_TRUE(decoded.deserialize(data).has_value());
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(decoded.checkpoints(), block.checkpoints());
}

TEST(CheckpointBlockTest, AnEmptyBlockIsOneByte) {
    std::vector<uint8_t> bytes;
    CheckpointBlock().serialize(bytes);
    EXPECT_EQ(bytes, std::vector<uint8_t>{0x80});
    Bytes data(bytes);
    CheckpointBlock decoded;
    ASSERT_TRUE(decoded.deserialize(data).has_value());
    EXPECT_TRUE(decoded.is_empty());
}

TEST(CheckpointBlockTest, InputCutShortFails) {
    CheckpointBlock block;
    // 300 takes two VInt bytes and 20000 takes three, so the cuts below fall inside numbers as
    // well as between them.
    block.push({0, 300, 0, 20000});
    block.push({300, 301, 20000, 20001});
    std::vector<uint8_t> bytes;
    block.serialize(bytes);
    for (size_t len = 0; len < bytes.size(); ++len) {
        SCOPED_TRACE(len);
        Bytes data(bytes.data(), len);
        CheckpointBlock decoded;
        Result<void, IoError> result = decoded.deserialize(data);
        ASSERT_FALSE(result.has_value());
        // Empty input is caught before any VInt is read and has an error of its own.
        if (len > 0) {
            EXPECT_EQ(result.error().message(), "Reach end of buffer while reading VInt");
        }
    }
}

TEST(CheckpointBlockTest, ACheckpointThatDoesNotFollowStopsTheThread) {
    CheckpointBlock block;
    block.push({0, 2, 0, 10});
    // The first gap skips document 2 while its bytes adjoin; the second adjoins in documents but
    // skips byte 10. Either mismatch alone has to be refused.
    const DocStoreCheckpoint gaps[] = {{3, 4, 10, 11}, {2, 3, 11, 12}};
    for (const DocStoreCheckpoint& gap : gaps) {
        SCOPED_TRACE(gap.debug());
        try {
            block.push(gap);
            ADD_FAILURE() << "no panic";
        } catch (const Panic& panic) {
            EXPECT_EQ(panic.message(), "assertion failed: checkpoint.follows(prev_checkpoint)");
        }
    }
    EXPECT_EQ(block.len(), 1u);
}

}  // namespace
}  // namespace quarrix
