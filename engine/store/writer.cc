/*
 * Gathers length-prefixed documents in a raw buffer and, when it outgrows the threshold,
 * compresses it, appends it to the output and records a checkpoint with its document and byte
 * ranges. store and store_bytes both go through append_to_block, while stack copies blocks that
 * are already compressed. close must be the last call, because it puts the skip index and the
 * footer behind the block data.
 */
#include "engine/store/writer.h"

#include "engine/common/panic.h"
#include "engine/common/vint.h"
#include "engine/store/footer.h"
#include "engine/store/reader.h"

namespace quarrix {

namespace {

// Appends to a buffer the writer owns, so serializing a document allocates nothing once the
// buffer has grown.
class AppendWriter final : public Write {
  public:
    explicit AppendWriter(std::vector<uint8_t>& out) : out_(out) {}
    Result<size_t, IoError> write(Bytes bytes) override {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return bytes.size();
    }
    Result<void, IoError> flush() override { return {}; }

  private:
    std::vector<uint8_t>& out_;
};

}  // namespace

StoreWriter::StoreWriter(std::unique_ptr<TerminatingWrite> output, Compressor compressor)
    : compressor_(compressor), output_(std::move(output)) {}

Result<void, IoError> StoreWriter::store(const Document& document) {
    scratch_.clear();
    AppendWriter writer(scratch_);
    QX_TRY(serialize(document, writer));
    // The block takes a copy before write_and_compress_block reuses the scratch buffer.
    return append_to_block(scratch_);
}

Result<void, IoError> StoreWriter::store_bytes(Bytes serialized_document) {
    return append_to_block(serialized_document);
}

Result<void, IoError> StoreWriter::append_to_block(Bytes serialized_document) {
    // The length prefix counts toward the threshold, so a block can pass it with less document
    // text than that.
    VInt::serialize_into_vec(serialized_document.size(), current_block_);
    current_block_.insert(current_block_.end(), serialized_document.begin(),
                          serialized_document.end());
    ++num_docs_;
    if (current_block_.size() > STORE_BLOCK_THRESHOLD) {
        return write_and_compress_block();
    }
    return {};
}

Result<void, IoError> StoreWriter::write_and_compress_block() {
    QX_CHECK(num_docs_ > 0 && !current_block_.empty(),
             "a doc store block is flushed without any document");
    QX_TRY(compress_block(compressor_, current_block_, scratch_));
    // Reading the counter on both sides of the write gives the compressed size, and each block
    // starts where the one before it ended.
    const uint64_t start = output_.written_bytes();
    QX_TRY(output_.write_all(scratch_));
    const uint64_t end = output_.written_bytes();
    skip_index_builder_.insert(DocStoreCheckpoint{first_doc_in_block_, num_docs_, start, end});
    first_doc_in_block_ = num_docs_;
    current_block_.clear();
    return {};
}

Result<void> StoreWriter::stack(const StoreReader& other) {
    // The pending documents have lower ids than the stacked ones, so their block goes out first.
    // The shifts below must be read after this flush, which moves written_bytes.
    if (!current_block_.empty()) {
        QX_TRY(write_and_compress_block());
    }
    const DocId doc_shift = num_docs_;
    const uint64_t byte_shift = output_.written_bytes();
    // The checkpoints are checked before any byte is copied, so a corrupt source leaves
    // nothing half stacked in the output.
    std::vector<DocStoreCheckpoint> checkpoints;
    LayerCursor cursor = other.block_checkpoints();
    while (std::optional<Result<DocStoreCheckpoint>> item = cursor.next()) {
        checkpoints.push_back(QX_TRY(std::move(*item)));
    }
    const OwnedBytes data = QX_TRY(other.block_data());
    QX_TRY(output_.write_all(data.as_slice()));
    for (const DocStoreCheckpoint& checkpoint : checkpoints) {
        const DocStoreCheckpoint shifted{
            checkpoint.doc_start + doc_shift, checkpoint.doc_end + doc_shift,
            checkpoint.byte_start + byte_shift, checkpoint.byte_end + byte_shift};
        skip_index_builder_.insert(shifted);
        // Both counters move together; otherwise the next flushed block would claim the stacked
        // documents too. With 5 documents before, a source block 0..2 becomes 5..7 and the next id
        // is 7.
        num_docs_ = shifted.doc_end;
        first_doc_in_block_ = shifted.doc_end;
    }
    return {};
}

Result<void, IoError> StoreWriter::close() && {
    if (!current_block_.empty()) {
        QX_TRY(write_and_compress_block());
    }
    // Taken before the skip index is written, so the offset marks the end of the block data; an
    // empty store has offset 0.
    const DocStoreFooter footer{output_.written_bytes(), compressor_};
    QX_TRY(std::move(skip_index_builder_).write(output_));
    QX_TRY(output_.write_all(footer.to_bytes()));
    QX_TRY(output_.flush());
    return terminate(output_.take_inner());
}

}  // namespace quarrix
