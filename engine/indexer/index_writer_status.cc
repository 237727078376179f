/*
 * Buffers one non-empty batch ahead for a worker, and lets an armed bomb's destructor clear the
 * receiver in the state that status copies share.
 */
#include "engine/indexer/index_writer_status.h"

namespace quarrix {
namespace {

constexpr std::string_view POISONED = "This lock should never be poisoned";

}  // namespace

const AddBatch* AddBatchIterator::peek() {
    // A batch already peeked is returned again without receiving; the pointer aims into peeked_,
    // so next() invalidates it.
    while (!peeked_) {
        std::optional<AddBatch> batch = receiver_.recv();
        if (!batch) {
            return nullptr;
        }
        if (!batch->empty()) {
            peeked_ = std::move(batch);
        }
    }
    return &*peeked_;
}

std::optional<AddBatch> AddBatchIterator::next() {
    if (peek() == nullptr) {
        return std::nullopt;
    }
    std::optional<AddBatch> batch = std::move(peeked_);
    // Moving from an optional leaves it engaged, so without this reset peek() would offer the
    // moved-from batch again.
    peeked_.reset();
    return batch;
}

IndexWriterStatus::IndexWriterStatus(AddBatchReceiver receiver)
    : inner_(std::make_shared<Inner>(std::move(receiver))) {}

std::optional<AddBatchReceiver> IndexWriterStatus::operation_receiver() const {
    auto guard = inner_->receiver.read(POISONED);
    return *guard;
}

void IndexWriterStatus::kill() const {
    // Cleared before the receiver goes, so whoever finds no receiver also sees is_alive() false.
    inner_->alive.store(false, std::memory_order_release);
    auto guard = inner_->receiver.write(POISONED);
    guard->reset();
}

IndexWriterBomb::~IndexWriterBomb() {
    // Empty after defuse() or a move, so only the last armed holder kills.
    if (status_) {
        status_->kill();
    }
}

}  // namespace quarrix
