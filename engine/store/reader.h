// Reads a `.store` file: one document by id through the skip index and a cache of recently
// decompressed blocks, or every alive document in order as raw bytes for merges.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/common/bitset.h"
#include "engine/common/owned_bytes.h"
#include "engine/core/error.h"
#include "engine/schema/document.h"
#include "engine/store/checkpoint_block.h"
#include "engine/store/compressors.h"
#include "engine/store/skip_index.h"

namespace quarrix {

class DocIter;
class RawDocIter;

// Copies share the block cache, its counters and the skip index; a reader may be used by any
// number of threads at once. The cache's lock is held only to look a block up and to insert
// it, never while reading or decompressing: two threads missing the same block both decode it
// and the later insertion wins.
class StoreReader {
  public:
    static constexpr size_t STORE_CACHE_BLOCKS = 100;

    // `store_file` is the file without its file footer.
    static Result<StoreReader, IoError> open(const FileSlice& store_file);
    // The store of a segment of `max_doc` documents: open, then an invalid-data error unless
    // the store holds exactly max_doc documents (a damaged skip index can agree with itself
    // and still lose some).
    static Result<StoreReader> open_for_segment(const FileSlice& store_file, DocId max_doc);

    // The documents the store holds, from its skip index.
    Result<DocId> num_docs() const { return skip_index_->num_docs(); }

    // The serialized document: a view into its decompressed block. A document id past the
    // last document is InvalidArgument "Failed to lookup Doc #{id}."; block reading and
    // decoding failures are IoError; a skip index that cannot be decoded is DataCorruption.
    Result<OwnedBytes> get_document_bytes(DocId doc) const;

    // The document, decoded from get_document_bytes; a document that cannot be decoded is
    // IoError.
    Result<Document> get(DocId doc) const;

    // Every document that `alive` holds (all of them without a set), in increasing id order.
    RawDocIter iter_raw(std::optional<ReadOnlyBitSet> alive) const;
    // The same documents, decoded.
    DocIter iter(std::optional<ReadOnlyBitSet> alive) const;

    // One checkpoint per compressed block, in order; a checkpoint block that cannot be
    // decoded is reported as DataCorruption and ends the walk.
    LayerCursor block_checkpoints() const { return skip_index_->block_checkpoints(); }

    // The data region, every compressed block back to back, read whole.
    Result<OwnedBytes, IoError> block_data() const { return data_.read_bytes(); }

    Compressor compressor() const { return compressor_; }
    uint64_t cache_hit_count() const;
    uint64_t cache_miss_count() const;

  private:
    friend class RawDocIter;
    struct Shared;

    StoreReader(Compressor compressor,
                FileSlice data,
                std::shared_ptr<const SkipIndex> skip_index,
                std::shared_ptr<Shared> shared)
        : compressor_(compressor),
          data_(std::move(data)),
          skip_index_(std::move(skip_index)),
          shared_(std::move(shared)) {}

    // The decompressed block of a bottom-layer checkpoint, from the cache when it is there.
    // A block that fails is not cached.
    Result<OwnedBytes, IoError> read_block(const DocStoreCheckpoint& checkpoint) const;

    Compressor compressor_;
    FileSlice data_;
    std::shared_ptr<const SkipIndex> skip_index_;
    std::shared_ptr<Shared> shared_;
};

// Yields the serialized bytes of each alive document, or an error for a document that cannot
// be read. Each block is read once; a deleted document costs only its length prefix.
class RawDocIter {
  public:
    std::optional<Result<OwnedBytes>> next();

  private:
    friend class StoreReader;
    RawDocIter(StoreReader reader, std::optional<ReadOnlyBitSet> alive);

    bool is_alive(DocId doc) const;
    // Makes the next checkpoint current and reads its block.
    void advance_checkpoint();
    Result<OwnedBytes> read_current();

    StoreReader reader_;
    std::optional<ReadOnlyBitSet> alive_;
    std::vector<DocStoreCheckpoint> checkpoints_;
    // A skip index that cannot be walked is reported once, as the first item.
    std::optional<QuarrixError> checkpoint_error_;
    size_t next_checkpoint_ = 0;
    std::optional<DocStoreCheckpoint> current_;
    // Only the kind of a failed read is kept: every document of the block reports it.
    Result<OwnedBytes, IoErrorKind> block_ = OwnedBytes();
    DocId doc_ = 0;
    DocId end_doc_ = 0;
    size_t position_ = 0;
    uint64_t skipped_ = 0;
    bool new_block_ = false;
};

// Decodes each item of a RawDocIter; a document that cannot be decoded is IoError.
class DocIter {
  public:
    std::optional<Result<Document>> next();

  private:
    friend class StoreReader;
    explicit DocIter(RawDocIter raw) : raw_(std::move(raw)) {}

    RawDocIter raw_;
};

}  // namespace quarrix
