/*
 * Grows the layers from the bottom up in memory, then writes them in reverse. A full block is
 * serialized into its layer's buffer and its summary is carried into the layer above, which may
 * fill up in turn. Writing first flushes the partly filled blocks the same way, since the header
 * needs the final buffer sizes.
 */
#include "engine/store/skip_index_builder.h"

#include <optional>

#include "engine/common/vint.h"

namespace quarrix {

// The block must not be empty. The summary is completed before clear, because first and last refer
// into the block, and its byte range is the buffer size before and after serializing.
DocStoreCheckpoint SkipIndexBuilder::LayerBuilder::flush_block() {
    const DocStoreCheckpoint& first = block.checkpoints().front();
    const DocStoreCheckpoint& last = block.checkpoints().back();
    DocStoreCheckpoint summary{first.doc_start, last.doc_end, buffer.size(), 0};
    block.serialize(buffer);
    summary.byte_end = buffer.size();
    block.clear();
    return summary;
}

void SkipIndexBuilder::insert(const DocStoreCheckpoint& checkpoint) {
    DocStoreCheckpoint current = checkpoint;
    for (size_t layer = 0;; ++layer) {
        if (layer == layers_.size()) {
            layers_.emplace_back();
        }
        LayerBuilder& builder = layers_[layer];
        builder.block.push(current);
        if (builder.block.len() < CheckpointBlock::CHECKPOINTS_PER_BLOCK) {
            return;
        }
        current = builder.flush_block();
    }
}

Result<void, IoError> SkipIndexBuilder::write(Write& output) && {
    // The top layer's summary is dropped: insert added a layer above every layer that
    // flushed, so the top layer ends as a single block.
    std::optional<DocStoreCheckpoint> pending;
    // Bottom to top, so a summary reaches the layer above before that layer is flushed. insert
    // leaves each block below its full size, so there is room for one more. With nine checkpoints,
    // the ninth is flushed here and its summary joins the one already waiting in the top layer.
    for (LayerBuilder& builder : layers_) {
        if (pending) {
            builder.block.push(*pending);
        }
        pending.reset();
        if (!builder.block.is_empty()) {
            pending = builder.flush_block();
        }
    }
    std::vector<uint8_t> header;
    VInt::serialize_into_vec(layers_.size(), header);
    uint64_t end = 0;
    for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
        end += layer->buffer.size();
        VInt::serialize_into_vec(end, header);
    }
    QX_TRY(output.write_all(header));
    for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
        QX_TRY(output.write_all(layer->buffer));
    }
    return {};
}

}  // namespace quarrix
