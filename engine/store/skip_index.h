// Reads the document store's layered skip index (the form of skip_index_builder.h): finds the
// block that holds a document by walking down from the top layer.
#pragma once

#include <optional>
#include <vector>

#include "engine/common/owned_bytes.h"
#include "engine/core/error.h"
#include "engine/store/checkpoint_block.h"

namespace quarrix {

// The checkpoints of one layer from a byte offset to the layer's end. A checkpoint block that
// cannot be decoded, a checkpoint that does not follow the previous one, one whose bytes run
// past `byte_limit` (the length of what the layer indexes) and a start offset past the layer
// are reported once as DataCorruption; the cursor then ends. With `previous`, the first
// checkpoint must follow it too.
class LayerCursor {
  public:
    LayerCursor(const OwnedBytes& layer,
                uint64_t start_offset,
                uint64_t byte_limit,
                std::optional<DocStoreCheckpoint> previous = std::nullopt);

    // The next checkpoint; nothing at the end.
    std::optional<Result<DocStoreCheckpoint>> next();

  private:
    Result<DocStoreCheckpoint> check(const DocStoreCheckpoint& checkpoint);

    OwnedBytes remaining_;
    CheckpointBlock block_;
    size_t next_in_block_ = 0;
    std::optional<DocStoreCheckpoint> previous_;
    uint64_t byte_limit_;
    std::optional<QuarrixError> start_error_;
    bool done_ = false;
};

class SkipIndex {
  public:
    // `bytes` is the skip index region; `data_len` the length of the data region that the
    // bottom layer indexes. A layer list that cannot be decoded or whose ends run past the
    // bytes is an invalid-data error.
    static Result<SkipIndex, IoError> open(const OwnedBytes& bytes, uint64_t data_len);

    // The bottom-layer checkpoint of the block holding `doc`, or nothing past the last
    // document. Without any layer every document maps to { docs 0..1, bytes 0..0 }.
    Result<std::optional<DocStoreCheckpoint>> seek(DocId doc) const;

    // The bottom layer's checkpoints, one per compressed block; none without a layer.
    LayerCursor block_checkpoints() const;

    // The documents the store holds, as the top layer's last checkpoint ends them (0 without a
    // layer); a top layer that cannot be read is DataCorruption.
    Result<DocId> num_docs() const;

    size_t num_layers() const { return layers_.size(); }

  private:
    SkipIndex(std::vector<OwnedBytes> layers, uint64_t data_len)
        : layers_(std::move(layers)), data_len_(data_len) {}

    // What the checkpoints of layer i point into: the layer below, or the data region.
    uint64_t byte_limit(size_t layer) const;

    // Top layer first, as in the file.
    std::vector<OwnedBytes> layers_;
    uint64_t data_len_;
};

}  // namespace quarrix
