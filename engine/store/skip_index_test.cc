#include "engine/store/skip_index.h"

#include <gtest/gtest.h>

#include "engine/store/skip_index_builder.h"

namespace quarrix {
namespace {

// `count` checkpoints of 1 to 3 documents and 100 to 106 bytes each.
std::vector<DocStoreCheckpoint> make_checkpoints(size_t count) {
    std::vector<DocStoreCheckpoint> checkpoints;
    DocStoreCheckpoint previous;
    for (size_t i = 0; i < count; ++i) {
        const DocStoreCheckpoint next{previous.doc_end, previous.doc_end + 1 + DocId(i % 3),
                                      previous.byte_end, previous.byte_end + 100 + i % 7};
        checkpoints.push_back(next);
        previous = next;
    }
    return checkpoints;
}

std::vector<uint8_t> build(const std::vector<DocStoreCheckpoint>& checkpoints) {
    SkipIndexBuilder builder;
    for (const DocStoreCheckpoint& checkpoint : checkpoints) {
        builder.insert(checkpoint);
    }
    VecWriter out;
    EXPECT_TRUE(std::move(builder).write(out).has_value());
    return out.take();
}

SkipIndex open(std::vector<uint8_t> bytes, uint64_t data_len) {
    Result<SkipIndex, IoError> index =
        SkipIndex::open(OwnedBytes::from_vec(std::move(bytes)), data_len);
    EXPECT_TRUE(index.has_value()) << index.error().display();
    return std::move(index).value();
}

std::vector<Result<DocStoreCheckpoint>> walk(LayerCursor cursor) {
    std::vector<Result<DocStoreCheckpoint>> items;
    while (std::optional<Result<DocStoreCheckpoint>> item = cursor.next()) {
        items.push_back(std::move(*item));
    }
    return items;
}

TEST(SkipIndexTest, NineBlocksMakeTwoLayersWrittenTopFirst) {
    std::vector<DocStoreCheckpoint> checkpoints;
    for (DocId i = 0; i < 9; ++i) {
        checkpoints.push_back({10 * i, 10 * i + 10, 100 * i, 100 * i + 100});
    }
    const std::vector<uint8_t> expected = {
        0x82, 0x87, 0xA0,  // 2 layers, ending at 7 and 32
        // Top layer: one block of 2 checkpoints: docs 0..80 in bytes 0..19 of the bottom
        // layer, docs 80..90 in bytes 19..25.
        0x82, 0x80, 0x80, 0xD0, 0x93, 0x8A, 0x86,
        // Bottom layer: a block of 8 checkpoints of 10 docs and 100 bytes from doc 0, byte 0,
        0x88, 0x80, 0x80, 0x8A, 0xE4, 0x8A, 0xE4, 0x8A, 0xE4, 0x8A, 0xE4, 0x8A, 0xE4, 0x8A, 0xE4,
        0x8A, 0xE4, 0x8A, 0xE4,
        // then a block of 1 from doc 80, byte 800.
        0x81, 0xD0, 0x20, 0x86, 0x8A, 0xE4};
    EXPECT_EQ(build(checkpoints), expected);
}

TEST(SkipIndexTest, SeekFindsTheBlockOfEveryDocument) {
    const std::pair<size_t, size_t> cases[] = {{0, 0},  {1, 1},  {7, 1},  {8, 2},   {9, 2},
                                               {63, 2}, {64, 3}, {65, 3}, {100, 3}, {600, 4}};
    for (const auto& [count, num_layers] : cases) {
        SCOPED_TRACE(count);
        const std::vector<DocStoreCheckpoint> checkpoints = make_checkpoints(count);
        const uint64_t data_len = checkpoints.empty() ? 0 : checkpoints.back().byte_end;
        const SkipIndex index = open(build(checkpoints), data_len);
        EXPECT_EQ(index.num_layers(), num_layers);

        std::vector<DocStoreCheckpoint> walked;
        for (Result<DocStoreCheckpoint>& item : walk(index.block_checkpoints())) {
            ASSERT_TRUE(item.has_value()) << item.error().display();
            walked.push_back(*item);
        }
        EXPECT_EQ(walked, checkpoints);

        for (const DocStoreCheckpoint& checkpoint : checkpoints) {
            for (DocId doc = checkpoint.doc_start; doc < checkpoint.doc_end; ++doc) {
                Result<std::optional<DocStoreCheckpoint>> found = index.seek(doc);
                ASSERT_TRUE(found.has_value()) << found.error().display();
                ASSERT_EQ(*found, checkpoint) << "doc " << doc;
            }
        }
        const DocId end = checkpoints.empty() ? 0 : checkpoints.back().doc_end;
        Result<std::optional<DocStoreCheckpoint>> past_end = index.seek(end);
        ASSERT_TRUE(past_end.has_value());
        if (checkpoints.empty()) {
            // Without a layer every lookup lands on an empty byte range of the first block.
            EXPECT_EQ(*past_end, (DocStoreCheckpoint{0, 1, 0, 0}));
        } else {
            EXPECT_EQ(*past_end, std::nullopt);
        }
    }
}

// A checkpoint block that cannot be decoded used to end the walk as if the store ended there.
TEST(SkipIndexTest, AnUndecodableCheckpointBlockIsDataCorruption) {
    const std::vector<DocStoreCheckpoint> checkpoints = make_checkpoints(9);
    std::vector<uint8_t> bytes = build(checkpoints);
    // The last byte belongs to the bottom layer's second block, which holds the 9th
    // checkpoint; without its stop mark the last VInt runs off the end of the layer.
    bytes.back() &= 0x7F;
    const SkipIndex index = open(bytes, checkpoints.back().byte_end);

    std::vector<Result<DocStoreCheckpoint>> walked = walk(index.block_checkpoints());
    ASSERT_EQ(walked.size(), 9u);
    for (size_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(walked[i].has_value());
        EXPECT_EQ(*walked[i], checkpoints[i]);
    }
    ASSERT_FALSE(walked[8].has_value());
    EXPECT_EQ(walked[8].error().kind(), QuarrixError::Kind::DataCorruption);
    EXPECT_EQ(walked[8].error().display(),
              "Data corrupted: 'Data corruption: a checkpoint block of the doc store skip index "
              "cannot be decoded: Reach end of buffer while reading VInt.'");

    Result<std::optional<DocStoreCheckpoint>> in_first_block = index.seek(0);
    ASSERT_TRUE(in_first_block.has_value());
    EXPECT_EQ(*in_first_block, checkpoints[0]);
    Result<std::optional<DocStoreCheckpoint>> in_last_block = index.seek(checkpoints[8].doc_start);
    ASSERT_FALSE(in_last_block.has_value());
    EXPECT_EQ(in_last_block.error().kind(), QuarrixError::Kind::DataCorruption);
}

TEST(SkipIndexTest, CheckpointsOutsideWhatTheyIndexAreDataCorruption) {
    const std::vector<DocStoreCheckpoint> checkpoints = make_checkpoints(3);
    struct Case {
        std::string_view name;
        std::vector<DocStoreCheckpoint> checkpoints;
        uint64_t data_len;
    };
    const Case cases[] = {
        {"bytes past the data region", checkpoints, checkpoints.back().byte_end - 1},
        {"first block not at document 0", {{1, 2, 0, 10}}, 10},
        {"first block not at byte 0", {{0, 2, 5, 10}}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SkipIndex index = open(build(c.checkpoints), c.data_len);
        std::vector<Result<DocStoreCheckpoint>> walked = walk(index.block_checkpoints());
        ASSERT_FALSE(walked.empty());
        ASSERT_FALSE(walked.back().has_value());
        EXPECT_EQ(walked.back().error().kind(), QuarrixError::Kind::DataCorruption);
    }
}

TEST(SkipIndexTest, AnUnreadableLayerListFailsToOpen) {
    const std::vector<uint8_t> cases[] = {
        {},                                    // no layer count
        {0x82, 0x83},                          // the second layer end is missing
        {0x81, 0x85, 0x81},                    // the layer ends at 5 of 1 byte
        {0x82, 0x83, 0x82, 0x80, 0x80, 0x80},  // layer ends decrease
    };
    for (const std::vector<uint8_t>& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        Result<SkipIndex, IoError> index = SkipIndex::open(OwnedBytes::from_vec(bytes), 0);
        ASSERT_FALSE(index.has_value());
        EXPECT_EQ(index.error().kind(), IoErrorKind::InvalidData);
    }
}

}  // namespace
}  // namespace quarrix
