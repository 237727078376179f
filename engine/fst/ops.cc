/*
 * Merges sorted streams through a heap that holds the current key of each live stream. A union
 * step pops the smallest key, then pops and advances the other streams that hold the same key. The
 * slot popped first stays out of the heap until the following call, because the returned key view
 * points into its buffer.
 */
#include "engine/fst/ops.h"

#include <algorithm>

namespace quarrix::fst::raw {
namespace {

constexpr size_t SLOT_KEY_CAPACITY = 64;

// The heap's "less" puts the larger slot lower, so the smallest sits at the front.
bool comes_after(const Slot& a, const Slot& b) {
    if (std::ranges::lexicographical_compare(b.key, a.key)) {
        return true;
    }
    if (std::ranges::lexicographical_compare(a.key, b.key)) {
        return false;
    }
    // Equal keys come out by output, not by stream index.
    return a.output > b.output;
}

}  // namespace

StreamHeap::StreamHeap(std::vector<std::unique_ptr<Streamer>> streams)
    : streams_(std::move(streams)) {
    heap_.reserve(streams_.size());
    for (size_t i = 0; i < streams_.size(); ++i) {
        Slot slot{i, {}, 0};
        slot.key.reserve(SLOT_KEY_CAPACITY);
        // A stream that is empty from the start never enters the heap.
        refill(std::move(slot));
    }
}

std::optional<Slot> StreamHeap::pop() {
    if (heap_.empty()) {
        return std::nullopt;
    }
    std::ranges::pop_heap(heap_, comes_after);
    Slot slot = std::move(heap_.back());
    heap_.pop_back();
    return slot;
}

std::optional<Slot> StreamHeap::pop_if_equal(Bytes key) {
    // Checking the front is enough: if the smallest key differs from `key`, no larger one can
    // match the key just popped.
    if (heap_.empty() || !std::ranges::equal(heap_.front().key, key)) {
        return std::nullopt;
    }
    return pop();
}

void StreamHeap::refill(Slot slot) {
    const std::optional<StreamItem> item = streams_[slot.index]->next();
    if (!item) {
        return;
    }
    slot.key.assign(item->first.begin(), item->first.end());
    slot.output = item->second;
    heap_.push_back(std::move(slot));
    std::ranges::push_heap(heap_, comes_after);
}

std::optional<std::pair<Bytes, std::span<const IndexedValue>>> Union::next() {
    if (current_) {
        heap_.refill(std::move(*current_));
        current_.reset();
    }
    std::optional<Slot> slot = heap_.pop();
    if (!slot) {
        return std::nullopt;
    }
    outputs_.clear();
    outputs_.push_back({slot->index, slot->output});
    while (std::optional<Slot> other = heap_.pop_if_equal(Bytes(slot->key))) {
        outputs_.push_back({other->index, other->output});
        // Safe to advance at once, since its output is already copied and its next key sorts
        // later.
        heap_.refill(std::move(*other));
    }
    current_ = std::move(slot);
    return std::pair(Bytes(current_->key), std::span<const IndexedValue>(outputs_));
}

}  // namespace quarrix::fst::raw
