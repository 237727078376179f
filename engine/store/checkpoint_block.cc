/*
 * Writes runs of adjoining checkpoints compactly and rebuilds them. push enforces that neighbours
 * touch; serialize depends on this to store one start and then only lengths, and deserialize
 * regains each start from the previous end.
 */
#include "engine/store/checkpoint_block.h"

#include <ostream>

#include <fmt/format.h>

#include "engine/common/panic.h"
#include "engine/common/vint.h"

namespace quarrix {

std::string DocStoreCheckpoint::debug() const {
    return fmt::format("(doc=[{}..{}), bytes=[{}..{}))", doc_start, doc_end, byte_start, byte_end);
}

std::ostream& operator<<(std::ostream& out, const DocStoreCheckpoint& checkpoint) {
    return out << checkpoint.debug();
}

void CheckpointBlock::push(const DocStoreCheckpoint& checkpoint) {
    if (!checkpoints_.empty()) {
        // The check runs before the insertion, so a rejected checkpoint leaves the block
        // unchanged. The first one may start anywhere.
        QX_CHECK(checkpoint.follows(checkpoints_.back()),
                 "assertion failed: checkpoint.follows(prev_checkpoint)");
    }
    checkpoints_.push_back(checkpoint);
}

void CheckpointBlock::serialize(std::vector<uint8_t>& buffer) const {
    VInt::serialize_into_vec(checkpoints_.size(), buffer);
    if (checkpoints_.empty()) {
        return;
    }
    VInt::serialize_into_vec(checkpoints_.front().doc_start, buffer);
    VInt::serialize_into_vec(checkpoints_.front().byte_start, buffer);
    // The first checkpoint is included again, as only its start has been written so far.
    for (const DocStoreCheckpoint& checkpoint : checkpoints_) {
        VInt::serialize_into_vec(checkpoint.doc_end - checkpoint.doc_start, buffer);
        VInt::serialize_into_vec(checkpoint.byte_end - checkpoint.byte_start, buffer);
    }
}

Result<void, IoError> CheckpointBlock::deserialize(Bytes& data) {
    // Old contents go first, even when decoding then fails; an error partway leaves the
    // checkpoints decoded up to there.
    checkpoints_.clear();
    if (data.empty()) {
        return Err{unexpected_eof()};
    }
    const uint64_t count = QX_TRY(read_vint(data));
    // An empty block has no start fields, so reading on would consume bytes that belong to
    // whatever follows.
    if (count == 0) {
        return {};
    }
    // Document ids wrap in 32 bits and offsets in 64, as they were added when written.
    DocId doc = static_cast<DocId>(QX_TRY(read_vint(data)));
    uint64_t offset = QX_TRY(read_vint(data));
    // No reserve: a corrupt count must not size an allocation; every checkpoint costs at
    // least two bytes of input.
    for (uint64_t i = 0; i < count; ++i) {
        const DocId num_docs = static_cast<DocId>(QX_TRY(read_vint(data)));
        const uint64_t num_bytes = QX_TRY(read_vint(data));
        const DocStoreCheckpoint checkpoint{doc, static_cast<DocId>(doc + num_docs), offset,
                                            offset + num_bytes};
        // This bypasses push and its check: each start is copied from the previous end, so the
        // checkpoints adjoin by construction.
        checkpoints_.push_back(checkpoint);
        doc = checkpoint.doc_end;
        offset = checkpoint.byte_end;
    }
    return {};
}

}  // namespace quarrix
