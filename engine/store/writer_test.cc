/*
 * Checks the store writer from the outside: the tests write into an in-memory file, then compare
 * its bytes or reopen it and compare documents and checkpoints. They cover the exact layout, the
 * point at which a block is flushed, stacking of other stores, and errors from serialization,
 * compression and output. With Compressor::None the raw block sizes show up directly in the file,
 * which lets several tests state byte counts by hand.
 */
#include "engine/store/writer.h"

#include <gtest/gtest.h>

#include "engine/store/footer.h"
#include "engine/store/reader.h"
#include "engine/store/store_test_util.h"

namespace quarrix {
namespace {

using store_test::checkpoints_of;
using store_test::memory_store_writer;
using store_test::open_store;
using store_test::test_document;
using store_test::test_documents;
using store_test::test_record;
using store_test::text_of;
using store_test::write_store;

// Spells the footer out by hand, so the golden test does not rely on DocStoreFooter::to_bytes: the
// offset in little-endian order in bytes 0 to 7, the compressor id in byte 8, zeros after it.
std::vector<uint8_t> footer_bytes(uint64_t offset, uint8_t compressor_id) {
    std::vector<uint8_t> bytes(DocStoreFooter::SIZE_IN_BYTES, 0);
    for (size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    bytes[8] = compressor_id;
    return bytes;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t>& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// The whole file body as the writer leaves it (the file footer is the directory's).
TEST(StoreWriterTest, GoldenBytes) {
    // The last byte of a VInt carries 0x80, so 0x8A is length 10 and 0xA1 is 33. The data takes 3
    // × (1 + 10) = 33 bytes, which is both the checkpoint's end and the footer's offset.
    const std::vector<uint8_t> three_documents = concat({
        // Data: one raw block, each document behind its VInt length.
        {0x8A},
        std::vector<uint8_t>(10, 'a'),
        {0x8A},
        std::vector<uint8_t>(10, 'b'),
        {0x8A},
        std::vector<uint8_t>(10, 'c'),
        // Skip index: 1 layer of 5 bytes, one block of one checkpoint: docs 0..3, bytes 0..33.
        {0x81, 0x85, 0x81, 0x80, 0x80, 0x83, 0xA1},
        footer_bytes(33, 0),
    });
    // Without documents no block is flushed, so the body is a skip index of zero layers, the
    // single byte 0x80, and a footer that differs only in the compressor id.
    const std::tuple<std::string_view, Compressor, std::vector<std::string>, std::vector<uint8_t>>
        cases[] = {
            {"empty, none", Compressor::None, {}, concat({{0x80}, footer_bytes(0, 0)})},
            {"empty, lz4", Compressor::Lz4, {}, concat({{0x80}, footer_bytes(0, 1)})},
            {"three documents, none",
             Compressor::None,
             {std::string(10, 'a'), std::string(10, 'b'), std::string(10, 'c')},
             three_documents},
        };
    for (const auto& [name, compressor, documents, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_store(compressor, documents), expected);
    }
}

TEST(StoreWriterTest, ThreeSmallDocumentsMakeOneLz4Block) {
    const std::vector<std::string> documents = test_documents(3, 10);
    const StoreReader reader = open_store(write_store(Compressor::Lz4, documents));
    const OwnedBytes data = reader.block_data().value();
    // The block starts with its raw length: 3 × (1-byte length + 10 bytes).
    ASSERT_GE(data.len(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(data.data(), data.data() + 4),
              (std::vector<uint8_t>{33, 0, 0, 0}));
    // The one checkpoint must span the whole data area: close flushed a single block, as 33 raw
    // bytes are far below the threshold.
    EXPECT_EQ(checkpoints_of(reader), (std::vector<DocStoreCheckpoint>{{0, 3, 0, data.len()}}));
    for (DocId doc = 0; doc < 3; ++doc) {
        EXPECT_EQ(text_of(reader.get_document_bytes(doc).value()), documents[doc]);
    }
}

TEST(StoreWriterTest, ABlockIsWrittenOnceItExceedsTheThreshold) {
    // One document with its 2-byte length prefix fills the block to 16,384 or 16,385 bytes.
    const std::tuple<size_t, bool, std::vector<DocStoreCheckpoint>> cases[] = {
        {16382, false, {{0, 2, 0, 16384 + 2}}},
        {16383, true, {{0, 1, 0, 16385}, {1, 2, 16385, 16385 + 2}}},
    };
    for (const auto& [size, written_at_once, checkpoints] : cases) {
        SCOPED_TRACE(size);
        MemoryFile file;
        StoreWriter writer = memory_store_writer(file, Compressor::None);
        ASSERT_TRUE(writer.store_bytes(as_bytes(test_document(0, size))).has_value());
        // Looks at the file before close: 16,383 + 2 bytes exceed 16,384 and are written inside
        // store_bytes, while 16,382 + 2 only reach the limit and stay in memory.
        EXPECT_EQ(file.bytes.size(), written_at_once ? size + 2 : 0);
        // The second document takes 2 bytes with its prefix. It joins the open block in the first
        // case and forms a block of its own in the second.
        ASSERT_TRUE(writer.store_bytes(as_bytes("x")).has_value());
        ASSERT_TRUE(std::move(writer).close().has_value());
        EXPECT_EQ(checkpoints_of(open_store(file.bytes)), checkpoints);
    }
}

TEST(StoreWriterTest, ADocumentLargerThanABlockIsStoredWhole) {
    // The size is tested only after a document is appended, so the large one joins the block that
    // already holds "before" and closes it. That gives documents 0..2 in the first block and
    // "after" alone in the second.
    const std::vector<std::string> documents = {"before", test_document(1, 20000), "after"};
    // The threshold applies to raw bytes, so both compressors must split the documents alike.
    for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
        SCOPED_TRACE(compressor_name(compressor));
        const StoreReader reader = open_store(write_store(compressor, documents));
        const std::vector<DocStoreCheckpoint> checkpoints = checkpoints_of(reader);
        ASSERT_EQ(checkpoints.size(), 2u);
        EXPECT_EQ(checkpoints[0].doc_start, 0u);
        EXPECT_EQ(checkpoints[0].doc_end, 2u);
        EXPECT_EQ(checkpoints[1].doc_start, 2u);
        EXPECT_EQ(checkpoints[1].doc_end, 3u);
        for (DocId doc = 0; doc < 3; ++doc) {
            EXPECT_EQ(text_of(reader.get_document_bytes(doc).value()), documents[doc]);
        }
    }
}

std::vector<uint8_t> serialized(const Document& document) {
    VecWriter out;
    EXPECT_TRUE(serialize(document, out).has_value());
    return out.take();
}

TEST(StoreWriterTest, StoresDocumentsInTheirBinaryForm) {
    MemoryFile file;
    StoreWriter writer = memory_store_writer(file, Compressor::None);
    Document unserializable;
    // The byte 0xFF never occurs in valid UTF-8, so this text cannot be dumped as JSON and store
    // fails before it reaches the block.
    unserializable.add_field_value(Field(0), Value::pre_tok_str({"\xFF", {}}));
    Result<void, IoError> refused = writer.store(unserializable);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Failed to dump Value::PreTokStr(_) to json.");

    // The refused document took no id: the empty document is document 0.
    const Document documents[] = {Document(), test_record(1, 40), test_record(2, 20000)};
    ASSERT_TRUE(writer.store(documents[0]).has_value());
    ASSERT_TRUE(writer.store(documents[1]).has_value());
    // An already serialized document goes in between two store calls, to show that both entry
    // points share one id sequence and one binary form.
    ASSERT_TRUE(writer.store_bytes(serialized(test_record(7, 10))).has_value());
    ASSERT_TRUE(writer.store(documents[2]).has_value());
    ASSERT_TRUE(std::move(writer).close().has_value());

    const StoreReader reader = open_store(file.bytes);
    // Even an empty document takes one byte, so its stored length is 1 and not 0.
    EXPECT_EQ(text_of(reader.get_document_bytes(0).value()), "\x80");
    const std::pair<DocId, Document> expected[] = {
        {0, documents[0]}, {1, documents[1]}, {2, test_record(7, 10)}, {3, documents[2]}};
    for (const auto& [doc, document] : expected) {
        SCOPED_TRACE(doc);
        const OwnedBytes bytes = reader.get_document_bytes(doc).value();
        EXPECT_EQ(std::vector<uint8_t>(bytes.as_slice().begin(), bytes.as_slice().end()),
                  serialized(document));
        Result<Document> read = reader.get(doc);
        ASSERT_TRUE(read.has_value()) << read.error().display();
        EXPECT_EQ(*read, document);
    }
}

// The prefix comes on top of `size`: "source " with size 30 gives documents of 37 bytes. Different
// prefixes tell apart documents of the same number from different stores.
std::vector<std::string> numbered(std::string_view prefix, size_t count, size_t size) {
    std::vector<std::string> documents;
    for (size_t i = 0; i < count; ++i) {
        documents.push_back(std::string(prefix) + test_document(i, size));
    }
    return documents;
}

TEST(StoreWriterTest, StackingCopiesTheBlocksAndShiftsTheirCheckpoints) {
    const std::vector<std::string> source_documents = numbered("source ", 2, 30);
    const std::vector<uint8_t> source_bytes = write_store(Compressor::Lz4, source_documents);
    const StoreReader source = open_store(source_bytes);
    const OwnedBytes source_data = source.block_data().value();

    MemoryFile file;
    StoreWriter writer = memory_store_writer(file, Compressor::Lz4);
    // These take 5 × (1 + 37) = 190 raw bytes, so they are still pending when stack is called and
    // must be flushed by it.
    const std::vector<std::string> before = numbered("before ", 5, 30);
    for (const std::string& document : before) {
        ASSERT_TRUE(writer.store_bytes(as_bytes(document)).has_value());
    }
    ASSERT_TRUE(writer.stack(source).has_value());
    // Right after stack the file ends with the copied data, so what precedes it is the compressed
    // block of the five earlier documents.
    const uint64_t shift = file.bytes.size() - source_data.len();
    // The compressed blocks are copied unchanged.
    EXPECT_EQ(
        std::vector<uint8_t>(file.bytes.begin() + static_cast<ptrdiff_t>(shift), file.bytes.end()),
        std::vector<uint8_t>(source_data.data(), source_data.data() + source_data.len()));
    ASSERT_TRUE(writer.store_bytes(as_bytes("after")).has_value());
    ASSERT_TRUE(std::move(writer).close().has_value());

    const StoreReader reader = open_store(file.bytes);
    const std::vector<DocStoreCheckpoint> checkpoints = checkpoints_of(reader);
    ASSERT_EQ(checkpoints.size(), 3u);
    EXPECT_EQ(checkpoints[0], (DocStoreCheckpoint{0, 5, 0, shift}));
    EXPECT_EQ(checkpoints[1], (DocStoreCheckpoint{5, 7, shift, shift + source_data.len()}));
    EXPECT_EQ(checkpoints[2].doc_start, 7u);
    EXPECT_EQ(checkpoints[2].doc_end, 8u);

    std::vector<std::string> expected = before;
    expected.insert(expected.end(), source_documents.begin(), source_documents.end());
    expected.push_back("after");
    for (DocId doc = 0; doc < expected.size(); ++doc) {
        EXPECT_EQ(text_of(reader.get_document_bytes(doc).value()), expected[doc]);
    }
}

TEST(StoreWriterTest, StackingKeepsDocumentOrderAcrossManyBlocks) {
    // (documents before, stacked stores' sizes, documents after); 3,000-byte documents make
    // blocks of 6.
    const std::tuple<size_t, std::vector<size_t>, size_t> cases[] = {
        {0, {0}, 0}, {0, {13}, 0}, {7, {0}, 2}, {12, {50, 3}, 1}, {1, {70, 70}, 0},
    };
    // Blocks close at 6 documents because 5 take about 15,000 bytes and 6 about 18,000. So 12
    // documents before leave nothing pending when stacking starts, while 7 leave one, which is
    // flushed even though the stacked store is empty. Each store of 70 documents has 12 blocks,
    // the last with 4 documents.
    for (const auto& [before, stacked, after] : cases) {
        SCOPED_TRACE(testing::PrintToString(stacked));
        MemoryFile file;
        StoreWriter writer = memory_store_writer(file, Compressor::Lz4);
        std::vector<std::string> expected;
        // A failed ASSERT_TRUE in here returns from the lambda only; the test itself carries on.
        auto store = [&](const std::vector<std::string>& documents) {
            for (const std::string& document : documents) {
                ASSERT_TRUE(writer.store_bytes(as_bytes(document)).has_value());
                expected.push_back(document);
            }
        };
        store(numbered("before ", before, 3000));
        for (size_t i = 0; i < stacked.size(); ++i) {
            const std::vector<std::string> documents =
                numbered("stacked " + std::to_string(i) + " ", stacked[i], 3000);
            ASSERT_TRUE(
                writer.stack(open_store(write_store(Compressor::Lz4, documents))).has_value());
            expected.insert(expected.end(), documents.begin(), documents.end());
        }
        store(numbered("after ", after, 3000));
        ASSERT_TRUE(std::move(writer).close().has_value());

        const StoreReader reader = open_store(file.bytes);
        RawDocIter documents = reader.iter_raw(std::nullopt);
        for (const std::string& document : expected) {
            std::optional<Result<OwnedBytes>> item = documents.next();
            ASSERT_TRUE(item && item->has_value());
            EXPECT_EQ(text_of(**item), document);
        }
        // The iterator must end here, which catches documents stored twice or left over.
        EXPECT_FALSE(documents.next());
        const std::vector<DocStoreCheckpoint> checkpoints = checkpoints_of(reader);
        // back() needs a non-empty vector, and the case without any documents has no checkpoints.
        EXPECT_EQ(checkpoints.empty() ? 0 : checkpoints.back().doc_end, expected.size());
    }
}

TEST(StoreWriterTest, StackingAnUndecodableStoreIsDataCorruptionAndWritesNothing) {
    // The source's block data is intact and only its skip index fails to decode, so the error must
    // come from the checkpoint walk that stack does before it copies data.
    const StoreReader source = open_store(store_test::store_with_undecodable_checkpoint_block());
    MemoryFile file;
    StoreWriter writer = memory_store_writer(file, Compressor::None);
    ASSERT_TRUE(writer.store_bytes(as_bytes("kept")).has_value());
    Result<void> stacked = writer.stack(source);
    ASSERT_FALSE(stacked.has_value());
    // The pending "kept" is flushed before the source is examined, which accounts for 1 length
    // byte and 4 bytes of text.
    EXPECT_EQ(stacked.error().kind(), QuarrixError::Kind::DataCorruption);
    // Only the pending block was written.
    EXPECT_EQ(file.bytes.size(), 5u);
}

TEST(StoreWriterTest, OutputFailuresAreReturned) {
    {
        MemoryFile file;
        // The document exceeds the threshold, so the block is written, and the failure reported,
        // by store_bytes itself and not later by close.
        file.fail_writes_after = 100;
        StoreWriter writer = memory_store_writer(file, Compressor::None);
        Result<void, IoError> stored = writer.store_bytes(as_bytes(test_document(0, 20000)));
        ASSERT_FALSE(stored.has_value());
        EXPECT_EQ(stored.error().message(), "disk full");
    }
    {
        MemoryFile file;
        // All writes succeed here; the error arises in the last step of close, which has to pass
        // it on.
        file.fail_terminate = true;
        StoreWriter writer = memory_store_writer(file, Compressor::None);
        ASSERT_TRUE(writer.store_bytes(as_bytes("document")).has_value());
        Result<void, IoError> closed = std::move(writer).close();
        ASSERT_FALSE(closed.has_value());
        EXPECT_EQ(closed.error().message(), "sync failed");
    }
}

TEST(StoreWriterTest, BrotliAndSnappyStoresCannotBeWritten) {
    const std::pair<Compressor, std::string_view> cases[] = {
        {Compressor::Brotli, "brotli-compression-compression feature flag not activated"},
        {Compressor::Snappy, "snappy-compression feature flag not activated"},
    };
    for (const auto& [compressor, message] : cases) {
        SCOPED_TRACE(message);
        MemoryFile file;
        StoreWriter writer = memory_store_writer(file, compressor);
        EXPECT_EQ(writer.compressor(), compressor);
        // Storing succeeds because the small document is only buffered. The compressor first runs
        // when close flushes the block, and it fails before anything is written, so the file stays
        // empty.
        ASSERT_TRUE(writer.store_bytes(as_bytes("document")).has_value());
        Result<void, IoError> closed = std::move(writer).close();
        ASSERT_FALSE(closed.has_value());
        EXPECT_EQ(closed.error().message(), message);
        EXPECT_TRUE(file.bytes.empty());
    }
}

}  // namespace
}  // namespace quarrix
