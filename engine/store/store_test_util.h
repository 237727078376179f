// Test support for the document store: an in-memory file that the writer fills, and helpers
// that write a store of given documents and open it again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/bitset.h"
#include "engine/common/datetime.h"
#include "engine/common/io.h"
#include "engine/common/memory_file_testing.h"
#include "engine/common/owned_bytes.h"
#include "engine/schema/document.h"
#include "engine/store/footer.h"
#include "engine/store/reader.h"
#include "engine/store/writer.h"

namespace quarrix::store_test {

inline StoreWriter memory_store_writer(MemoryFile& file, Compressor compressor) {
    return StoreWriter(std::make_unique<MemoryFileWriter>(file), compressor);
}

// Document i of a test store: `size` bytes that name the document and compress well.
inline std::string test_document(size_t i, size_t size) {
    std::string text = "doc " + std::to_string(i) + ";";
    while (text.size() < size) {
        text += static_cast<char>('a' + (text.size() * 7 + i) % 26);
    }
    text.resize(size);
    return text;
}

inline std::vector<std::string> test_documents(size_t count, size_t size) {
    std::vector<std::string> documents;
    for (size_t i = 0; i < count; ++i) {
        documents.push_back(test_document(i, size));
    }
    return documents;
}

// A file record of about `text_size` bytes: path, size, modification date and some text.
inline Document test_record(size_t i, size_t text_size) {
    Document document;
    document.add_field_value(Field(0), Value::str("/Users/someone/file" + std::to_string(i)));
    document.add_field_value(Field(1), Value::u64(1000 + i));
    document.add_field_value(Field(2),
                             Value::date(*datetime_from_timestamp_secs(1700000000 + int64_t(i))));
    document.add_field_value(Field(3), Value::str(test_document(i, text_size)));
    return document;
}

inline std::vector<uint8_t> write_store(Compressor compressor,
                                        const std::vector<std::string>& documents) {
    MemoryFile file;
    StoreWriter writer = memory_store_writer(file, compressor);
    for (const std::string& document : documents) {
        EXPECT_TRUE(writer.store_bytes(as_bytes(document)).has_value());
    }
    EXPECT_TRUE(std::move(writer).close().has_value());
    EXPECT_TRUE(file.terminated);
    return file.bytes;
}

inline StoreReader open_store(std::vector<uint8_t> bytes) {
    Result<StoreReader, IoError> reader = StoreReader::open(FileSlice::from_vec(std::move(bytes)));
    if (!reader) {
        ADD_FAILURE() << reader.error().display();
    }
    return std::move(reader).value();
}

inline std::string text_of(const OwnedBytes& bytes) {
    return std::string(bytes.as_slice().begin(), bytes.as_slice().end());
}

// Every checkpoint; a failure fails the test.
inline std::vector<DocStoreCheckpoint> checkpoints_of(const StoreReader& reader) {
    std::vector<DocStoreCheckpoint> checkpoints;
    LayerCursor cursor = reader.block_checkpoints();
    while (std::optional<Result<DocStoreCheckpoint>> item = cursor.next()) {
        if (!item->has_value()) {
            ADD_FAILURE() << item->error().display();
            break;
        }
        checkpoints.push_back(**item);
    }
    return checkpoints;
}

// The set of documents below `max_doc` that are not in `deleted`.
inline ReadOnlyBitSet alive_set(uint32_t max_doc, const std::vector<DocId>& deleted) {
    BitSet set = BitSet::with_max_value_and_full(max_doc);
    for (DocId doc : deleted) {
        set.remove(doc);
    }
    VecWriter out;
    EXPECT_TRUE(set.serialize(out).has_value());
    return ReadOnlyBitSet::open(OwnedBytes::from_vec(out.take())).value();
}

// A store of 9 blocks of one document each (none compressor) whose last checkpoint block,
// the last bytes of the bottom layer before the footer, ends in a VInt without a stop mark.
inline std::vector<uint8_t> store_with_undecodable_checkpoint_block() {
    std::vector<uint8_t> bytes =
        write_store(Compressor::None, test_documents(9, StoreWriter::STORE_BLOCK_THRESHOLD));
    bytes[bytes.size() - DocStoreFooter::SIZE_IN_BYTES - 1] &= 0x7F;
    return bytes;
}

}  // namespace quarrix::store_test
