// The log of delete operations shared by the index writer, its workers and the segment
// updater. Operations are pushed into a pending list and moved, lazily, into immutable blocks
// linked forward; each reader walks the blocks with its own cursor.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/core/segment_meta.h"
#include "engine/schema/term.h"

namespace quarrix {

// "Remove every document that holds this term and was added before this stamp."
struct DeleteOperation {
    Opstamp opstamp = 0;
    Term term;
};

class DeleteCursor;
struct DeleteBlock;

// A shared handle: copies refer to the same queue. The pending list and the weak reference
// to the newest block sit under the queue's reader-writer lock. Each block's link to its
// successor has a lock of its own; where both are taken, the link lock comes first (a cursor
// flushing the queue holds its block's link while it appends the new block).
class DeleteQueue {
  public:
    // An empty queue: nothing pending, no block yet.
    DeleteQueue();

    void push(DeleteOperation operation) const;
    // A cursor that will see every operation not yet moved into a block, and none that is.
    DeleteCursor cursor() const;

  private:
    friend struct DeleteBlock;
    struct Inner;

    // Moves the pending operations into a new newest block; nullptr when none is pending.
    std::shared_ptr<DeleteBlock> flush() const;

    std::shared_ptr<Inner> inner_;
};

// A position in the log. Copies share the blocks and then move independently; a cursor only
// ever moves forward. One cursor is used by one thread at a time.
class DeleteCursor {
  public:
    // True when an operation is under the cursor, loading (and if need be flushing) the next
    // block when the current one is used up; false when the log has nothing more yet.
    bool load_block_if_required();
    // The operation under the cursor, or nullptr. Valid until the cursor moves.
    const DeleteOperation* current_operation();
    void move_next();
    // Moves past every operation stamped below `target`: the cursor stops on the first with a
    // stamp ≥ target, or at the end of the log.
    void skip_to_opstamp(Opstamp target);

  private:
    friend class DeleteQueue;
    DeleteCursor(std::shared_ptr<DeleteBlock> block, size_t position)
        : block_(std::move(block)), position_(position) {}

    std::shared_ptr<DeleteBlock> block_;
    size_t position_;
};

}  // namespace quarrix
