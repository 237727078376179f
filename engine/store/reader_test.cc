/*
 * Writes stores in memory, opens them through StoreReader and compares what comes back by id and
 * by iteration. Most stores hold documents of one fixed size, so block boundaries fall at known
 * ids and the tests can aim at them. Damage is done by patching bytes at offsets taken from the
 * footer or the checkpoints, and the tests then look at both the error and how far it spreads. The
 * hit and miss counters show whether a block came from the cache.
 */
#include "engine/store/reader.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/store/footer.h"
#include "engine/store/store_test_util.h"

namespace quarrix {
namespace {

using store_test::alive_set;
using store_test::checkpoints_of;
using store_test::open_store;
using store_test::test_documents;
using store_test::test_record;
using store_test::text_of;
using store_test::write_store;

// 3,000-byte documents: each block holds 6 of them (18,012 raw bytes).
constexpr size_t DOCUMENT_SIZE = 3000;
// A length of 3000 takes a two-byte prefix, so a block has 6 * 3002 = 18,012 bytes. Tests with a
// patched or deleted document rely on these boundaries.
constexpr size_t DOCUMENTS_PER_BLOCK = 6;

// Drains the iterator. An error fails the test and stops the walk, and the texts read so far are
// still returned for the comparison.
std::vector<std::string> collect(RawDocIter documents) {
    std::vector<std::string> texts;
    while (std::optional<Result<OwnedBytes>> item = documents.next()) {
        if (!item->has_value()) {
            ADD_FAILURE() << item->error().display();
            break;
        }
        texts.push_back(text_of(**item));
    }
    return texts;
}

TEST(StoreReaderTest, OpeningRefusesFilesItCannotRead) {
    std::vector<uint8_t> valid = write_store(Compressor::None, {"document"});
    std::vector<uint8_t> unknown_compressor = valid;
    // Byte 8 of the footer holds the compressor id, and 7 is not a known one.
    unknown_compressor[unknown_compressor.size() - DocStoreFooter::SIZE_IN_BYTES + 8] = 7;
    std::vector<uint8_t> offset_past_end = valid;
    // This is the lowest byte of the little-endian offset. The data is a single 9-byte block, so
    // the offset goes from 9 to 255, past the end of this small store.
    offset_past_end[offset_past_end.size() - DocStoreFooter::SIZE_IN_BYTES] = 0xFF;
    // 23 bytes is one short of a footer. Where no message is given, just the error kind is
    // compared.
    const std::tuple<std::string_view, std::vector<uint8_t>, IoErrorKind,
                     std::optional<std::string_view>>
        cases[] = {
            {"23 bytes", std::vector<uint8_t>(23, 0), IoErrorKind::UnexpectedEof,
             "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=23)."},
            {"empty",
             {},
             IoErrorKind::UnexpectedEof,
             "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=0)."},
            {"compressor id 7", unknown_compressor, IoErrorKind::InvalidData,
             "unknown compressor id 7"},
            {"skip index offset past the end", offset_past_end, IoErrorKind::InvalidData,
             std::nullopt},
        };
    for (const auto& [name, bytes, kind, message] : cases) {
        SCOPED_TRACE(name);
        Result<StoreReader, IoError> reader = StoreReader::open(FileSlice::from_vec(bytes));
        ASSERT_FALSE(reader.has_value());
        EXPECT_EQ(reader.error().kind(), kind);
        if (message) {
            EXPECT_EQ(reader.error().message(), *message);
        }
    }
}

TEST(StoreReaderTest, ReservedFooterBytesAreNotChecked) {
    std::vector<uint8_t> bytes = write_store(Compressor::None, {"document"});
    // The last byte of the file is the last reserved byte of the footer.
    bytes.back() = 0xFF;
    EXPECT_EQ(text_of(open_store(bytes).get_document_bytes(0).value()), "document");
}

TEST(StoreReaderTest, GetsDocumentsOnBothSidesOfBlockBoundaries) {
    const std::vector<std::string> documents = test_documents(40, DOCUMENT_SIZE);
    for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
        SCOPED_TRACE(compressor_name(compressor));
        const StoreReader reader = open_store(write_store(compressor, documents));
        EXPECT_EQ(reader.compressor(), compressor);
        const std::vector<DocStoreCheckpoint> checkpoints = checkpoints_of(reader);
        // 40 documents fill six blocks of 6 and leave 4 for a seventh.
        ASSERT_EQ(checkpoints.size(), 7u);
        for (const DocStoreCheckpoint& checkpoint : checkpoints) {
            // The first and last document of each block; the next block's first comes with
            // the next checkpoint.
            for (DocId doc : {checkpoint.doc_start, checkpoint.doc_end - 1}) {
                Result<OwnedBytes> bytes = reader.get_document_bytes(doc);
                ASSERT_TRUE(bytes.has_value()) << bytes.error().display();
                EXPECT_EQ(text_of(*bytes), documents[doc]) << "doc " << doc;
            }
        }
        // A second pass in id order also reads the documents inside the blocks, now served from
        // the cache.
        for (DocId doc = 0; doc < documents.size(); ++doc) {
            EXPECT_EQ(text_of(reader.get_document_bytes(doc).value()), documents[doc]);
        }
    }
}

TEST(StoreReaderTest, LookingUpPastTheLastDocumentIsAnInvalidArgument) {
    // The first two rows ask for the id just past the end, in a store of one block and in one of
    // several. The third asks for an id far beyond.
    const std::pair<size_t, DocId> cases[] = {{3, 3}, {40, 40}, {40, 1000000}};
    for (const auto& [count, doc] : cases) {
        SCOPED_TRACE(doc);
        const StoreReader reader =
            open_store(write_store(Compressor::Lz4, test_documents(count, DOCUMENT_SIZE)));
        Result<OwnedBytes> bytes = reader.get_document_bytes(doc);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error().kind(), QuarrixError::Kind::InvalidArgument);
        EXPECT_EQ(bytes.error().text(), fmt::format("Failed to lookup Doc #{}.", doc));
    }
}

// Many blocks give the skip index more than one layer; the count comes from the top one.
TEST(StoreReaderTest, ASegmentsStoreMustHoldItsMaxDoc) {
    for (const size_t count : {size_t{0}, size_t{3}, size_t{40}, size_t{5000}}) {
        SCOPED_TRACE(count);
        const std::vector<uint8_t> bytes =
            write_store(Compressor::Lz4, test_documents(count, DOCUMENT_SIZE));
        EXPECT_EQ(open_store(bytes).num_docs().value(), count);
        const DocId max_doc = static_cast<DocId>(count);
        EXPECT_TRUE(StoreReader::open_for_segment(FileSlice::from_vec(bytes), max_doc));
        // One too many and one too few are both refused. An empty store has no smaller count, so 7
        // takes its place.
        for (const DocId other : {max_doc + 1, max_doc == 0 ? 7 : max_doc - 1}) {
            const Result<StoreReader> opened =
                StoreReader::open_for_segment(FileSlice::from_vec(bytes), other);
            ASSERT_FALSE(opened.has_value());
            // The kind is asserted first, because the next lines read the IoError held inside.
            ASSERT_EQ(opened.error().kind(), QuarrixError::Kind::IoError);
            EXPECT_EQ(opened.error().io_error().kind(), IoErrorKind::InvalidData);
            EXPECT_EQ(
                opened.error().io_error().message(),
                fmt::format("the doc store holds {} documents of a segment of {}", count, other));
        }
    }
}

// Stacking copies the data region whole and shifts the checkpoints by its length: bytes past
// the last block would misplace every block stacked after them (the checkpoints' order check
// then stopped the merge thread). A segment's store is refused at open instead.
TEST(StoreReaderTest, ASegmentsStoreWithDataPastItsLastBlockIsRefused) {
    for (const size_t count : {size_t{0}, size_t{3}, size_t{5000}}) {
        for (const size_t extra : {size_t{1}, size_t{100}}) {
            SCOPED_TRACE(fmt::format("{} documents, {} extra bytes", count, extra));
            const std::vector<uint8_t> sound =
                write_store(Compressor::Lz4, test_documents(count, DOCUMENT_SIZE));
            const size_t footer_at = sound.size() - DocStoreFooter::SIZE_IN_BYTES;
            const auto [footer, body] =
                DocStoreFooter::extract_footer(FileSlice::from_vec(sound)).value();
            const size_t data_len = static_cast<size_t>(footer.skip_index_offset);
            // Rebuilds the file as data, filler, skip index and a new footer. The footer's offset
            // has to grow by the filler's length, or the filler would be read as part of the skip
            // index instead of the data region.
            std::vector<uint8_t> grown(sound.begin(), sound.begin() + data_len);
            grown.insert(grown.end(), extra, 0x2A);
            grown.insert(grown.end(), sound.begin() + data_len, sound.begin() + footer_at);
            const auto tail =
                DocStoreFooter{footer.skip_index_offset + extra, footer.compressor}.to_bytes();
            grown.insert(grown.end(), tail.begin(), tail.end());

            const Result<StoreReader> opened = StoreReader::open_for_segment(
                FileSlice::from_vec(grown), static_cast<DocId>(count));
            ASSERT_FALSE(opened.has_value());
            ASSERT_EQ(opened.error().kind(), QuarrixError::Kind::IoError);
            EXPECT_EQ(opened.error().io_error().kind(), IoErrorKind::InvalidData);
            // The last checkpoint still ends at the old data length. With no documents and one
            // extra byte, the text says that the blocks end at byte 0 of 1.
            EXPECT_EQ(opened.error().io_error().message(),
                      fmt::format("the doc store's blocks end at byte {} of its {} data bytes",
                                  data_len, data_len + extra));
        }
    }
}

TEST(StoreReaderTest, AnEmptyStoreHasNoDocument) {
    for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
        SCOPED_TRACE(compressor_name(compressor));
        const StoreReader reader = open_store(write_store(compressor, {}));
        EXPECT_TRUE(checkpoints_of(reader).empty());
        EXPECT_TRUE(collect(reader.iter_raw(std::nullopt)).empty());
        // Without a layer the lookup lands on the empty bytes of a block that is not there.
        Result<OwnedBytes> bytes = reader.get_document_bytes(0);
        ASSERT_FALSE(bytes.has_value());
        // This differs from a store with documents, where an id past the end is an invalid
        // argument.
        EXPECT_EQ(bytes.error().kind(), QuarrixError::Kind::IoError);
    }
}

TEST(StoreReaderTest, TheCacheServesRepeatedReadsOfABlockAndEvictsTheOldest) {
    // One document per block.
    const StoreReader reader = open_store(
        write_store(Compressor::Lz4, test_documents(101, StoreWriter::STORE_BLOCK_THRESHOLD)));
    // The copy's lookup below is a hit on a block that the original loaded, which shows that both
    // use one cache and one set of counters.
    const StoreReader copy = reader;
    ASSERT_TRUE(reader.get_document_bytes(0).has_value());
    EXPECT_EQ(reader.cache_miss_count(), 1u);
    EXPECT_EQ(reader.cache_hit_count(), 0u);
    ASSERT_TRUE(copy.get_document_bytes(0).has_value());
    EXPECT_EQ(reader.cache_miss_count(), 1u);
    EXPECT_EQ(reader.cache_hit_count(), 1u);

    // The cache holds 100 blocks. Docs 1 to 99 fill it beside block 0, and doc 100 pushes block 0
    // out as the least recently used, for 101 misses in total.
    for (DocId doc = 1; doc <= 100; ++doc) {
        ASSERT_TRUE(reader.get_document_bytes(doc).has_value());
    }
    EXPECT_EQ(reader.cache_miss_count(), 101u);
    // The newest block is still there, so this is the second hit. Block 0 then has to be decoded
    // again, as miss 102.
    ASSERT_TRUE(reader.get_document_bytes(100).has_value());
    EXPECT_EQ(reader.cache_hit_count(), 2u);
    ASSERT_TRUE(reader.get_document_bytes(0).has_value());
    EXPECT_EQ(reader.cache_miss_count(), 102u);
    // Reading block 0 again evicted block 1, the least recently used.
    ASSERT_TRUE(reader.get_document_bytes(2).has_value());
    EXPECT_EQ(reader.cache_hit_count(), 3u);
    ASSERT_TRUE(reader.get_document_bytes(1).has_value());
    EXPECT_EQ(reader.cache_miss_count(), 103u);
}

TEST(StoreReaderTest, IterRawSkipsDeletedDocuments) {
    struct Case {
        std::string_view name;
        size_t count;
        std::vector<DocId> deleted;
    };
    // The last two multi-block rows make the iterator enter a block without reading from it. With
    // docs 6 to 13 deleted, the second block yields nothing and doc 14 is found by skipping two
    // documents of the third.
    const Case cases[] = {
        {"none deleted", 4, {}},
        {"middle of one block", 4, {1, 2}},
        {"all deleted", 4, {0, 1, 2, 3}},
        // Blocks are docs 0..6, 6..12, 12..18, 18..20.
        {"block edges", 20, {5, 6, 11, 17, 18}},
        {"a whole block and the start of the next", 20, {3, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"the last block", 20, {18, 19}},
    };
    for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}, {}", compressor_name(compressor), c.name));
            const std::vector<std::string> documents = test_documents(c.count, DOCUMENT_SIZE);
            const StoreReader reader = open_store(write_store(compressor, documents));
            std::vector<std::string> expected;
            for (DocId doc = 0; doc < c.count; ++doc) {
                if (std::find(c.deleted.begin(), c.deleted.end(), doc) == c.deleted.end()) {
                    expected.push_back(documents[doc]);
                }
            }
            EXPECT_EQ(collect(reader.iter_raw(alive_set(c.count, c.deleted))), expected);
            // Without a set, the same reader yields every document, so deletion depends on the set
            // passed in and not on the store.
            EXPECT_EQ(collect(reader.iter_raw(std::nullopt)), documents);
        }
    }
}

TEST(StoreReaderTest, GetsAndIteratesDocuments) {
    std::vector<Document> documents;
    for (size_t i = 0; i < 40; ++i) {
        documents.push_back(test_record(i, DOCUMENT_SIZE));
    }
    // These are the first and last documents and a run of three between them, so the iterator has
    // to skip at its start, in the middle and at its end.
    const std::vector<DocId> deleted = {0, 5, 6, 7, 39};
    for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
        SCOPED_TRACE(compressor_name(compressor));
        MemoryFile file;
        StoreWriter writer = store_test::memory_store_writer(file, compressor);
        for (const Document& document : documents) {
            ASSERT_TRUE(writer.store(document).has_value());
        }
        // The file is opened after the writer is closed, since closing completes the store; it
        // consumes the writer, hence the move.
        ASSERT_TRUE(std::move(writer).close().has_value());
        const StoreReader reader = open_store(file.bytes);
        ASSERT_GT(checkpoints_of(reader).size(), 5u);

        for (DocId doc = 0; doc < documents.size(); ++doc) {
            Result<Document> read = reader.get(doc);
            ASSERT_TRUE(read.has_value()) << read.error().display();
            EXPECT_EQ(*read, documents[doc]) << "doc " << doc;
        }
        DocIter iter = reader.iter(alive_set(documents.size(), deleted));
        for (DocId doc = 0; doc < documents.size(); ++doc) {
            if (std::find(deleted.begin(), deleted.end(), doc) != deleted.end()) {
                continue;
            }
            // The iterator is advanced just for documents that are alive, so an item yielded for a
            // deleted one would shift every later comparison.
            std::optional<Result<Document>> item = iter.next();
            ASSERT_TRUE(item && item->has_value()) << "doc " << doc;
            EXPECT_EQ(**item, documents[doc]) << "doc " << doc;
        }
        // Document 39 is deleted, so this call has to pass over it and report the end.
        EXPECT_FALSE(iter.next().has_value());
    }
}

TEST(StoreReaderTest, ADocumentThatCannotBeDecodedIsAnIoError) {
    // One field value of field 0 with the unknown code 9.
    const std::string broken = {'\x81', 0, 0, 0, 0, 9};
    // The writer stores the bytes without decoding them, so the block itself is sound and the
    // failure comes from reading the document.
    const StoreReader reader = open_store(write_store(Compressor::Lz4, {broken}));
    Result<Document> read = reader.get(0);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), QuarrixError::Kind::IoError);
    EXPECT_EQ(read.error().io_error().message(), "No field type is associated with code 9");

    DocIter iter = reader.iter(std::nullopt);
    std::optional<Result<Document>> item = iter.next();
    ASSERT_TRUE(item.has_value());
    ASSERT_FALSE(item->has_value());
    EXPECT_EQ(item->error().io_error().message(), "No field type is associated with code 9");
    // The failed document was used up by the call above, and the store has no other.
    EXPECT_FALSE(iter.next().has_value());
}

TEST(StoreReaderTest, ACorruptBlockFailsItsDocumentsOnlyAndIsNotCached) {
    const std::vector<std::string> documents = test_documents(18, DOCUMENT_SIZE);
    std::vector<uint8_t> bytes = write_store(Compressor::Lz4, documents);
    const std::vector<DocStoreCheckpoint> checkpoints = checkpoints_of(open_store(bytes));
    ASSERT_EQ(checkpoints.size(), 3u);
    // A larger raw length than the middle block decodes to.
    bytes[checkpoints[1].byte_start + 2] ^= 0x01;
    // The flipped bit adds 65,536 to the middle block's raw length of 18,012. A fresh reader is
    // opened on the patched bytes, so its cache and counters start empty.
    const StoreReader reader = open_store(bytes);

    // The same lookup fails twice. Two misses, not a miss and a hit, show that the failed block
    // was not put in the cache.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Result<OwnedBytes> failed = reader.get_document_bytes(DOCUMENTS_PER_BLOCK);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().kind(), QuarrixError::Kind::IoError);
        EXPECT_EQ(failed.error().io_error().kind(), IoErrorKind::InvalidData);
    }
    EXPECT_EQ(reader.cache_miss_count(), 2u);

    RawDocIter iter = reader.iter_raw(std::nullopt);
    for (DocId doc = 0; doc < documents.size(); ++doc) {
        SCOPED_TRACE(doc);
        std::optional<Result<OwnedBytes>> item = iter.next();
        ASSERT_TRUE(item.has_value());
        // Docs 6 to 11 each report an error, and doc 12 reads normally again because the next
        // block starts from its own checkpoint.
        if (doc / DOCUMENTS_PER_BLOCK == 1) {
            ASSERT_FALSE(item->has_value());
            EXPECT_EQ(item->error().io_error().kind(), IoErrorKind::InvalidData);
            EXPECT_EQ(item->error().io_error().message(), "error when reading block in doc store");
        } else {
            ASSERT_TRUE(item->has_value()) << item->error().display();
            EXPECT_EQ(text_of(**item), documents[doc]);
        }
    }
    EXPECT_FALSE(iter.next().has_value());
}

TEST(StoreReaderTest, ADocumentRunningPastItsBlockIsAnError) {
    std::vector<uint8_t> bytes = write_store(Compressor::None, {"first", "second"});
    // The second document's length: 6 → 7 runs one byte past the block.
    bytes[6] = 0x87;
    // The block is 85 "first" 86 "second" in 13 bytes, with the high bit marking the last byte of
    // a length. The second prefix sits at byte 6, and 0x87 claims 7 bytes where 6 are left.
    // Without compression, file offsets equal block offsets here.
    const StoreReader reader = open_store(bytes);
    EXPECT_EQ(text_of(reader.get_document_bytes(0).value()), "first");
    Result<OwnedBytes> second = reader.get_document_bytes(1);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind(), QuarrixError::Kind::IoError);

    RawDocIter iter = reader.iter_raw(std::nullopt);
    EXPECT_EQ(text_of(iter.next().value().value()), "first");
    std::optional<Result<OwnedBytes>> failed = iter.next();
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->has_value());
    // The unreadable document was the last one, so its error is followed by the end.
    EXPECT_FALSE(iter.next().has_value());
}

// A checkpoint block that cannot be decoded used to end block_checkpoints and iter_raw early,
// so a merge stacking the store lost documents without a word.
TEST(StoreReaderTest, AnUndecodableCheckpointBlockIsDataCorruption) {
    const StoreReader reader = open_store(store_test::store_with_undecodable_checkpoint_block());

    LayerCursor cursor = reader.block_checkpoints();
    size_t decoded = 0;
    std::optional<QuarrixError> error;
    // The loop also tests that the cursor stops after an error; a cursor that kept returning it
    // would not let the loop end.
    while (std::optional<Result<DocStoreCheckpoint>> item = cursor.next()) {
        if (item->has_value()) {
            ++decoded;
        } else {
            error = item->error();
        }
    }
    EXPECT_EQ(decoded, 8u);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), QuarrixError::Kind::DataCorruption);

    // A lookup needs just the checkpoint blocks on its own path, so doc 0 is still found while doc
    // 8 runs into the damaged one.
    EXPECT_TRUE(reader.get_document_bytes(0).has_value());
    Result<OwnedBytes> in_last_block = reader.get_document_bytes(8);
    ASSERT_FALSE(in_last_block.has_value());
    EXPECT_EQ(in_last_block.error().kind(), QuarrixError::Kind::DataCorruption);

    // The iterator walks every checkpoint when it is made, so the damage is the first item, ahead
    // of the documents that could be read. A caller learns of it before taking any of them.
    RawDocIter iter = reader.iter_raw(std::nullopt);
    std::optional<Result<OwnedBytes>> first = iter.next();
    ASSERT_TRUE(first.has_value());
    ASSERT_FALSE(first->has_value());
    EXPECT_EQ(first->error().kind(), QuarrixError::Kind::DataCorruption);
    EXPECT_FALSE(iter.next().has_value());
}

TEST(StoreReaderTest, CopiesShareTheCacheAcrossThreads) {
    const std::vector<std::string> documents = test_documents(60, DOCUMENT_SIZE);
    const StoreReader reader = open_store(write_store(Compressor::Lz4, documents));
    constexpr size_t THREADS = 4;
    // Sized before the threads start, so the reference each thread holds to its own element stays
    // valid and no two threads append to the same vector.
    std::vector<std::vector<std::string>> read(THREADS);
    {
        // A jthread joins when it is destroyed, so leaving this scope waits for all threads before
        // their results are read.
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < THREADS; ++t) {
            threads.emplace_back([copy = reader, &documents, &out = read[t]] {
                for (DocId doc = 0; doc < documents.size(); ++doc) {
                    Result<OwnedBytes> bytes = copy.get_document_bytes(doc);
                    // An error is kept as its text, so it shows up as a mismatch in the comparison
                    // on the main thread.
                    out.push_back(bytes ? text_of(*bytes) : bytes.error().display());
                }
            });
        }
    }
    for (const std::vector<std::string>& texts : read) {
        EXPECT_EQ(texts, documents);
    }
    // A lookup counts as either a hit or a miss, so 4 threads with 60 documents each make 240.
    EXPECT_EQ(reader.cache_hit_count() + reader.cache_miss_count(), THREADS * documents.size());
    // 60 documents fill 10 blocks, and each has to be decoded at least once. The number can be
    // higher, because threads that miss a block at the same time each count a miss.
    EXPECT_GE(reader.cache_miss_count(), 10u);
}

}  // namespace
}  // namespace quarrix
