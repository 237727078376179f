// Checkpoints of the document store's skip index and the blocks they are serialized in.
// A serialized block, every number a VInt:
//   n | (n > 0) first doc id, first start offset | n × (doc count, byte count)
// Later checkpoints start where the previous one ended, so only the first start is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine/common/io.h"
#include "engine/core/segment_meta.h"

namespace quarrix {

// One block's documents [doc_start, doc_end) and bytes [byte_start, byte_end). In the bottom
// layer the bytes are offsets in the store's data region; in a higher layer, offsets in the
// serialized layer just below.
struct DocStoreCheckpoint {
    DocId doc_start = 0;
    DocId doc_end = 0;
    uint64_t byte_start = 0;
    uint64_t byte_end = 0;

    // True when this checkpoint starts, in documents and in bytes, where `previous` ends.
    bool follows(const DocStoreCheckpoint& previous) const {
        return doc_start == previous.doc_end && byte_start == previous.byte_end;
    }

    // "(doc=[0..3), bytes=[0..40))".
    std::string debug() const;

    friend bool operator==(const DocStoreCheckpoint&, const DocStoreCheckpoint&) = default;
};

std::ostream& operator<<(std::ostream& out, const DocStoreCheckpoint& checkpoint);

// Consecutive checkpoints, each following the previous one.
class CheckpointBlock {
  public:
    // The number of checkpoints a block holds before the skip index writer flushes it.
    static constexpr size_t CHECKPOINTS_PER_BLOCK = 8;

    // A checkpoint that does not follow the last one stops the thread.
    void push(const DocStoreCheckpoint& checkpoint);
    void clear() { checkpoints_.clear(); }
    bool is_empty() const { return checkpoints_.empty(); }
    size_t len() const { return checkpoints_.size(); }
    const std::vector<DocStoreCheckpoint>& checkpoints() const { return checkpoints_; }

    // Appends the serialized block to `buffer`.
    void serialize(std::vector<uint8_t>& buffer) const;
    // Replaces the contents with the block at the front of `data` and advances `data` past it.
    // Empty input and a VInt cut short fail; the contents are then unspecified.
    Result<void, IoError> deserialize(Bytes& data);

  private:
    std::vector<DocStoreCheckpoint> checkpoints_;
};

}  // namespace quarrix
