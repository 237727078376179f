// Builds the document store's layered skip index. The bottom layer holds one checkpoint per
// compressed block; every 8 checkpoints of a layer are serialized as one checkpoint block,
// which becomes one checkpoint of the layer above. Written form:
//   L: VInt | L cumulative layer ends: VInt, top layer first | layer bytes, top layer first
#pragma once

#include <vector>

#include "engine/common/io.h"
#include "engine/store/checkpoint_block.h"

namespace quarrix {

class SkipIndexBuilder {
  public:
    // Checkpoints come in order, each following the previous one (the thread stops otherwise).
    void insert(const DocStoreCheckpoint& checkpoint);
    // Flushes every pending block and writes the layers; no layer at all without checkpoints.
    Result<void, IoError> write(Write& output) &&;

  private:
    struct LayerBuilder {
        std::vector<uint8_t> buffer;
        CheckpointBlock block;

        // Serializes the pending block; its summary covers the block's documents and its
        // bytes in this layer's buffer.
        DocStoreCheckpoint flush_block();
    };

    // Bottom layer first; a layer is added above the top one when the top one flushes.
    std::vector<LayerBuilder> layers_;
};

}  // namespace quarrix
