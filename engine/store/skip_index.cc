/*
 * Decodes checkpoint layers lazily and descends through them to turn a document id into the byte
 * range of its block. The region is first cut into one slice per layer, once the cumulative ends
 * have been validated. Lookups and walks then build their own LayerCursor, which decodes one
 * checkpoint block at a time and checks a checkpoint before handing it out. In a lookup, the
 * byte_start found in one layer is the start offset in the layer below. A bad layer list therefore
 * fails at open, while a bad checkpoint surfaces only when a cursor reaches it.
 */
#include "engine/store/skip_index.h"

#include <fmt/format.h>

#include "engine/common/vint.h"

namespace quarrix {

namespace {

QuarrixError corrupt(std::string comment) {
    return QuarrixError::data_corruption(std::move(comment));
}

IoError corrupt_layer_list(std::string text) {
    return IoError(IoErrorKind::InvalidData,
                   fmt::format("doc store skip index corrupted: {}", text));
}

}  // namespace

LayerCursor::LayerCursor(const OwnedBytes& layer,
                         uint64_t start_offset,
                         uint64_t byte_limit,
                         std::optional<DocStoreCheckpoint> previous)
    : previous_(previous), byte_limit_(byte_limit) {
    // A constructor cannot return a Result, so the error is kept for the first call of next. An
    // offset equal to the length is accepted and gives a cursor that ends at once.
    if (start_offset > layer.len()) {
        start_error_ = corrupt(
            fmt::format("a doc store skip index checkpoint points at offset {} of a layer of {} "
                        "bytes",
                        start_offset, layer.len()));
        return;
    }
    remaining_ = layer.slice(start_offset, layer.len());
}

std::optional<Result<DocStoreCheckpoint>> LayerCursor::next() {
    if (done_) {
        return std::nullopt;
    }
    if (start_error_) {
        done_ = true;
        return Err{*start_error_};
    }
    // This is a loop so that a decoded block with zero checkpoints is skipped and the next block
    // is tried.
    while (next_in_block_ == block_.len()) {
        if (remaining_.is_empty()) {
            done_ = true;
            return std::nullopt;
        }
        Bytes data = remaining_.as_slice();
        Result<void, IoError> decoded = block_.deserialize(data);
        if (!decoded) {
            // Ending quietly here would look like the end of the store: iteration would stop
            // short and a merge stacking this store would misnumber every later document.
            done_ = true;
            return Err{corrupt(
                fmt::format("a checkpoint block of the doc store skip index cannot be decoded: {}",
                            decoded.error().display()))};
        }
        // deserialize moves data past what it consumed, so the difference in lengths is the
        // encoded size of this block: with 25 bytes remaining and 6 left in data, 19 are skipped.
        remaining_.advance(remaining_.len() - data.size());
        next_in_block_ = 0;
    }
    Result<DocStoreCheckpoint> checked = check(block_.checkpoints()[next_in_block_++]);
    if (!checked) {
        done_ = true;
    }
    return checked;
}

Result<DocStoreCheckpoint> LayerCursor::check(const DocStoreCheckpoint& checkpoint) {
    if (checkpoint.doc_end < checkpoint.doc_start || checkpoint.byte_end < checkpoint.byte_start ||
        checkpoint.byte_end > byte_limit_) {
        return Err{
            corrupt(fmt::format("doc store skip index checkpoint {} is out of range "
                                "(its bytes must end within {})",
                                checkpoint.debug(), byte_limit_))};
    }
    if (previous_ && !checkpoint.follows(*previous_)) {
        return Err{corrupt(fmt::format(
            "doc store skip index checkpoint {} does not follow the previous checkpoint {}",
            checkpoint.debug(), previous_->debug()))};
    }
    // Set only after both checks pass, so the next checkpoint is compared with an accepted one.
    // When the cursor started without a previous checkpoint, the first one becomes the base for
    // the rest.
    previous_ = checkpoint;
    return checkpoint;
}

Result<SkipIndex, IoError> SkipIndex::open(const OwnedBytes& bytes, uint64_t data_len) {
    Bytes data = bytes.as_slice();
    const uint64_t num_layers = QX_TRY(read_vint(data));
    std::vector<uint64_t> ends;
    uint64_t previous_end = 0;
    for (uint64_t i = 0; i < num_layers; ++i) {
        const uint64_t end = QX_TRY(read_vint(data));
        // Equal ends are allowed and give an empty layer. Together with the bound check on the
        // last end, this keeps start <= end <= layer_bytes.len() for the slices below.
        if (end < previous_end) {
            return Err{corrupt_layer_list("layer ends decrease")};
        }
        ends.push_back(end);
        previous_end = end;
    }
    // The length difference is the size of the header just read, and the ends count from there. In
    // a 35-byte index with a 3-byte header and ends 7 and 32, the layers are bytes 0..7 and 7..32
    // of the remaining 32.
    const OwnedBytes layer_bytes = bytes.slice(bytes.len() - data.size(), bytes.len());
    if (previous_end > layer_bytes.len()) {
        return Err{corrupt_layer_list(
            fmt::format("layers end at {} of {} bytes", previous_end, layer_bytes.len()))};
    }
    std::vector<OwnedBytes> layers;
    uint64_t start = 0;
    for (uint64_t end : ends) {
        layers.push_back(layer_bytes.slice(start, end));
        start = end;
    }
    return SkipIndex(std::move(layers), data_len);
}

uint64_t SkipIndex::byte_limit(size_t layer) const {
    return layer + 1 < layers_.size() ? layers_[layer + 1].len() : data_len_;
}

// With nine blocks of 10 documents and 100 bytes, seek(85) passes docs 0..80 in the top layer and
// takes 80..90, whose bytes start at 19. The bottom layer is then read from offset 19, and its
// first checkpoint, docs 80..90 in bytes 800..900, is the result.
Result<std::optional<DocStoreCheckpoint>> SkipIndex::seek(DocId doc) const {
    DocStoreCheckpoint current{0, 1, 0, 0};
    for (size_t layer = 0; layer < layers_.size(); ++layer) {
        // Only the top layer is read from its start, where documents and bytes start at 0.
        std::optional<DocStoreCheckpoint> previous;
        if (layer == 0) {
            previous = DocStoreCheckpoint{};
        }
        LayerCursor cursor(layers_[layer], current.byte_start, byte_limit(layer), previous);
        std::optional<DocStoreCheckpoint> found;
        while (std::optional<Result<DocStoreCheckpoint>> item = cursor.next()) {
            const DocStoreCheckpoint checkpoint = QX_TRY(std::move(*item));
            // doc_end is exclusive and checkpoints ascend, so the first end above doc marks the
            // block: for doc 80, a checkpoint ending at 80 is passed over.
            if (checkpoint.doc_end > doc) {
                found = checkpoint;
                break;
            }
        }
        if (!found) {
            return std::optional<DocStoreCheckpoint>();
        }
        current = *found;
    }
    return std::optional<DocStoreCheckpoint>(current);
}

LayerCursor SkipIndex::block_checkpoints() const {
    if (layers_.empty()) {
        return LayerCursor(OwnedBytes::empty(), 0, 0);
    }
    // The first block starts at document 0 and byte 0: stacking relies on it.
    return LayerCursor(layers_.back(), 0, data_len_, DocStoreCheckpoint{});
}

Result<DocId> SkipIndex::num_docs() const {
    if (layers_.empty()) {
        return DocId{0};
    }
    // The top layer is a handful of checkpoints; the bottom one has one per block.
    LayerCursor cursor(layers_.front(), 0, byte_limit(0), DocStoreCheckpoint{});
    DocId num_docs = 0;
    while (std::optional<Result<DocStoreCheckpoint>> checkpoint = cursor.next()) {
        // Overwritten on each pass, so the last summary's end remains; an error returns at once
        // instead of a partial count.
        num_docs = QX_TRY(std::move(*checkpoint)).doc_end;
    }
    return num_docs;
}

}  // namespace quarrix
