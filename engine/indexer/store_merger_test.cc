// The store step of a merge: stacking whole stores against copying documents at the block
// threshold, documents in a merged order, and stores that cannot serve the order.
#include "engine/indexer/store_merger.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/store/store_test_util.h"

namespace quarrix {
namespace {

using namespace store_test;

MergeSegment store_segment(const std::vector<std::string>& docs,
                           Compressor compressor = Compressor::Lz4,
                           const std::vector<DocId>& deleted = {}) {
    const auto max_doc = static_cast<uint32_t>(docs.size());
    std::optional<ReadOnlyBitSet> alive;
    // Without deletions the alive set stays empty, which stands for all documents being alive.
    if (!deleted.empty()) {
        alive = alive_set(max_doc, deleted);
    }
    return MergeSegment{max_doc, max_doc - static_cast<uint32_t>(deleted.size()),    alive,
                        nullptr, FileSlice::from_vec(write_store(compressor, docs)), {}};
}

// The merged store, written with lz4.
Result<StoreReader> merge_stores(const std::vector<MergeSegment>& segments,
                                 const MergeDocIdMapping& mapping) {
    MemoryFile file;
    StoreWriter writer = memory_store_writer(file, Compressor::Lz4);
    QX_TRY(write_merged_store(segments, mapping, writer));
    // The writer has to be closed before the bytes are taken from the file, or the store would be
    // incomplete. EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(std::move(writer).close().has_value());
    return QX_TRY(StoreReader::open(FileSlice::from_vec(std::move(file.bytes))));
}

// Reads ids 0 to count - 1; a document that cannot be read throws from value and fails the test.
std::vector<std::string> documents_of(const StoreReader& store, size_t count) {
    std::vector<std::string> docs;
    for (DocId doc = 0; doc < count; ++doc) {
        docs.push_back(text_of(store.get_document_bytes(doc).value()));
    }
    return docs;
}

TEST(StoreMergerTest, StacksOnlyLargeWholeStoresWithTheWritersCompressor) {
    struct Case {
        size_t blocks;
        std::vector<DocId> deleted;
        Compressor compressor;
        bool stacked;
    };
    // Six blocks is the threshold. Each row that is not stacked breaks a single condition: too few
    // blocks, a deleted document, or a compressor other than the writer's lz4.
    const Case cases[] = {
        {5, {}, Compressor::Lz4, false},  {6, {}, Compressor::Lz4, true},
        {7, {}, Compressor::Lz4, true},   {6, {2}, Compressor::Lz4, false},
        {6, {}, Compressor::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.blocks << " blocks, " << c.deleted.size()
                                          << " deleted, " << compressor_name(c.compressor));
        // One document a block.
        const std::vector<std::string> large =
            test_documents(c.blocks, StoreWriter::STORE_BLOCK_THRESHOLD);
        // The first segment is a single small document, so it is always copied. It leaves a partly
        // filled block in the writer, whose fate shows which route the second segment took.
        const std::vector<MergeSegment> segments{store_segment({"first"}),
                                                 store_segment(large, c.compressor, c.deleted)};
        const auto merged = merge_stores(segments, get_doc_id_from_concatenated_data(segments));
        ASSERT_TRUE(merged.has_value()) << merged.error().display();

        std::vector<std::string> expected{"first"};
        for (DocId doc = 0; doc < large.size(); ++doc) {
            // Deleted documents must be missing from the result, and those after them move up:
            // without document 2, six documents leave five.
            if (std::ranges::find(c.deleted, doc) == c.deleted.end()) {
                expected.push_back(large[doc]);
            }
        }
        EXPECT_EQ(documents_of(*merged, expected.size()), expected);
        // Stacking closes the block of "first" before copying; copying puts the next
        // document in the same block.
        EXPECT_EQ(checkpoints_of(*merged).front().doc_end, c.stacked ? 1u : 2u);
    }
}

TEST(StoreMergerTest, MergedOrderTakesEachSegmentsNextAliveDocument) {
    const std::vector<MergeSegment> segments{
        store_segment({"a0", "a1", "a2"}, Compressor::None, {1}), store_segment({"b0", "b1"})};
    // Entries give the old document id and then the segment ordinal, and false marks the order as
    // not trivial. Segment 0 is asked twice and yields a0 and then a2, since a1 is deleted;
    // segment 1 yields b0 first and b1 last.
    const MergeDocIdMapping mapping({{0, 1}, {0, 0}, {2, 0}, {1, 1}}, false);
    const auto merged = merge_stores(segments, mapping);
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    EXPECT_EQ(documents_of(*merged, 4), (std::vector<std::string>{"b0", "a0", "a2", "b1"}));
}

TEST(StoreMergerTest, StoresThatCannotServeTheOrderFail) {
    const std::vector<MergeSegment> short_segment{store_segment({"x", "y"})};
    // The order asks for three documents from a store of two. The third request finds the iterator
    // exhausted, so the message names id 2.
    const auto missing =
        merge_stores(short_segment, MergeDocIdMapping({{0, 0}, {1, 0}, {2, 0}}, false));
    ASSERT_FALSE(missing.has_value());
    ASSERT_EQ(missing.error().kind(), QuarrixError::Kind::DataCorruption);
    EXPECT_FALSE(missing.error().data_corruption_payload().filepath.has_value());
    EXPECT_EQ(missing.error().data_corruption_payload().comment,
              "unexpected missing document in docstore on merge, doc id 2");

    // The segment claims one document but its store file has no bytes, so the merge fails on
    // opening the store, before any document is copied.
    const std::vector<MergeSegment> unreadable{
        MergeSegment{1, 1, std::nullopt, nullptr, FileSlice::empty(), {}}};
    const auto failed = merge_stores(unreadable, get_doc_id_from_concatenated_data(unreadable));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), QuarrixError::Kind::IoError);
}

}  // namespace
}  // namespace quarrix
