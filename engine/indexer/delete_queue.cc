#include "engine/indexer/delete_queue.h"

#include <utility>
#include <variant>
#include <vector>

#include "engine/common/sync.h"

namespace quarrix {

namespace {

constexpr std::string_view QUEUE_LOCK_MESSAGE =
    "Failed to acquire write lock on delete queue writer";
constexpr std::string_view LINK_LOCK_MESSAGE = "Failed to acquire write lock in delete queue";

}  // namespace

struct DeleteQueue::Inner {
    struct State {
        // Pushed, not yet in a block.
        std::vector<DeleteOperation> pending;
        // Weak, so that the queue never keeps alive a block no cursor can reach.
        std::weak_ptr<DeleteBlock> newest;
    };
    RwLock<State> state;
};

// The operations never change once the block exists, so cursors read them without a lock;
// only the link to the successor is guarded. An open link holds the queue, from which the
// successor is flushed on demand; a closed one holds the successor.
struct DeleteBlock {
    struct Open {
        DeleteQueue queue;
    };
    struct Closed {
        std::shared_ptr<DeleteBlock> block;
    };
    using Link = std::variant<Open, Closed>;

    DeleteBlock(std::vector<DeleteOperation> ops, DeleteQueue queue)
        : operations(std::move(ops)), next(Link(Open{std::move(queue)})) {}
    ~DeleteBlock();

    // The successor, flushing the queue's pending operations into it when there is none yet;
    // nullptr when nothing is pending.
    std::shared_ptr<DeleteBlock> next_block();

    const std::vector<DeleteOperation> operations;
    RwLock<Link> next;
};

namespace {

std::shared_ptr<DeleteBlock> take_successor(DeleteBlock& block) {
    auto link = block.next.write_ignoring_poison();
    if (auto* closed = std::get_if<DeleteBlock::Closed>(&*link)) {
        return std::move(closed->block);
    }
    return nullptr;
}

}  // namespace

// A cursor left far behind can be the only owner of a long chain of blocks; freeing it link
// by link here keeps the destruction from recursing once per block, which would overflow the
// stack. A closed block is never the queue's newest, so a successor we hold the only
// reference to cannot gain another one meanwhile.
DeleteBlock::~DeleteBlock() {
    std::shared_ptr<DeleteBlock> successor = take_successor(*this);
    while (successor && successor.use_count() == 1) {
        std::shared_ptr<DeleteBlock> after = take_successor(*successor);
        successor = std::move(after);
    }
}

std::shared_ptr<DeleteBlock> DeleteBlock::next_block() {
    {
        auto link = next.read(LINK_LOCK_MESSAGE);
        if (const auto* closed = std::get_if<Closed>(&*link)) {
            return closed->block;
        }
    }
    auto link = next.write(LINK_LOCK_MESSAGE);
    if (const auto* closed = std::get_if<Closed>(&*link)) {
        return closed->block;
    }
    std::shared_ptr<DeleteBlock> successor = std::get<Open>(*link).queue.flush();
    if (successor == nullptr) {
        return nullptr;
    }
    *link = Closed{successor};
    return successor;
}

DeleteQueue::DeleteQueue() : inner_(std::make_shared<Inner>()) {}

void DeleteQueue::push(DeleteOperation operation) const {
    inner_->state.write(QUEUE_LOCK_MESSAGE)->pending.push_back(std::move(operation));
}

DeleteCursor DeleteQueue::cursor() const {
    std::shared_ptr<DeleteBlock> block = inner_->state.read(QUEUE_LOCK_MESSAGE)->newest.lock();
    if (block == nullptr) {
        auto state = inner_->state.write(QUEUE_LOCK_MESSAGE);
        block = state->newest.lock();
        if (block == nullptr) {
            block = std::make_shared<DeleteBlock>(std::vector<DeleteOperation>{}, *this);
            state->newest = block;
        }
    }
    const size_t end = block->operations.size();
    return DeleteCursor(std::move(block), end);
}

std::shared_ptr<DeleteBlock> DeleteQueue::flush() const {
    auto state = inner_->state.write(QUEUE_LOCK_MESSAGE);
    if (state->pending.empty()) {
        return nullptr;
    }
    std::vector<DeleteOperation> operations = std::exchange(state->pending, {});
    auto block = std::make_shared<DeleteBlock>(std::move(operations), *this);
    state->newest = block;
    return block;
}

bool DeleteCursor::load_block_if_required() {
    if (position_ < block_->operations.size()) {
        return true;
    }
    std::shared_ptr<DeleteBlock> successor = block_->next_block();
    if (successor == nullptr) {
        return false;
    }
    // A flushed block always holds at least one operation.
    block_ = std::move(successor);
    position_ = 0;
    return true;
}

const DeleteOperation* DeleteCursor::current_operation() {
    if (!load_block_if_required()) {
        return nullptr;
    }
    return &block_->operations[position_];
}

void DeleteCursor::move_next() {
    if (load_block_if_required()) {
        ++position_;
    }
}

void DeleteCursor::skip_to_opstamp(Opstamp target) {
    while (const DeleteOperation* operation = current_operation()) {
        if (operation->opstamp >= target) {
            return;
        }
        move_next();
    }
}

}  // namespace quarrix
