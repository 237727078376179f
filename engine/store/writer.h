// Writes a `.store` file: serialized documents in blocks of about 16 KiB, each compressed on
// its own, then the skip index and the store footer.
//
//   data        compressed blocks, back to back; block i holds the documents of the i-th
//               bottom-layer checkpoint
//   skip index  the layers of skip_index_builder.h
//   footer      DocStoreFooter, 24 bytes (footer.h)
//
// A raw block is its documents back to back, each as its byte length (VInt) and its bytes;
// documents never span two blocks.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/common/io.h"
#include "engine/core/error.h"
#include "engine/schema/document.h"
#include "engine/store/compressors.h"
#include "engine/store/skip_index_builder.h"

namespace quarrix {

class StoreReader;

// Used by one thread at a time. After a failure the writer must not be used again; a writer
// dropped without close leaves an unterminated file that cannot be opened.
class StoreWriter {
  public:
    // A block is compressed once its raw bytes exceed this (16,385 bytes or more).
    static constexpr size_t STORE_BLOCK_THRESHOLD = 16384;

    StoreWriter(std::unique_ptr<TerminatingWrite> output, Compressor compressor);
    StoreWriter(StoreWriter&&) = default;
    StoreWriter& operator=(StoreWriter&&) = default;

    // Appends the document in its binary form; it gets the next document id. A document that
    // cannot be serialized is returned as the serializer's error and stores nothing.
    Result<void, IoError> store(const Document& document);

    // Appends an already serialized document unchanged; it gets the next document id.
    Result<void, IoError> store_bytes(Bytes serialized_document);

    // Appends the whole content of another store, copying its compressed blocks as they are:
    // the caller only stacks a store written with the same compressor. A source whose skip
    // index cannot be walked is DataCorruption; read and write failures are IoError.
    Result<void> stack(const StoreReader& other);

    Compressor compressor() const { return compressor_; }
    // Bytes held for the block being filled and the scratch buffer, from their capacities.
    size_t mem_usage() const { return current_block_.capacity() + scratch_.capacity(); }

    // Writes the last block, the skip index and the footer, then terminates the output.
    Result<void, IoError> close() &&;

  private:
    Result<void, IoError> append_to_block(Bytes serialized_document);
    Result<void, IoError> write_and_compress_block();

    Compressor compressor_;
    DocId num_docs_ = 0;
    DocId first_doc_in_block_ = 0;
    SkipIndexBuilder skip_index_builder_;
    CountingWriter<std::unique_ptr<TerminatingWrite>> output_;
    // The serialized document, then the compressed block; one buffer reused for both.
    std::vector<uint8_t> scratch_;
    // Serialized documents not yet compressed.
    std::vector<uint8_t> current_block_;
};

}  // namespace quarrix
