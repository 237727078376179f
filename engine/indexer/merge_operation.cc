/*
 * Keeps a mutex-guarded list of weak references to running merges. Tracking hands the caller the
 * owning handle, and listing turns the references that still live back into handles, so dropping
 * the last handle ends a registration without any call here.
 */
#include "engine/indexer/merge_operation.h"

#include <algorithm>

namespace quarrix {
namespace {

constexpr std::string_view POISONED = "Failed to acquire the merge operation registry";

}  // namespace

MergeOperationRegistry::MergeOperationRegistry() : entries_(std::make_shared<Entries>()) {}

MergeOperation MergeOperationRegistry::track(InnerMergeOperation operation) const {
    auto inner = std::make_shared<const InnerMergeOperation>(std::move(operation));
    auto entries = entries_->lock(POISONED);
    // Ended operations are swept here so that the list stays as short as the running merges.
    std::erase_if(*entries, [](const auto& entry) { return entry.expired(); });
    // Stored as a weak pointer, so the list itself never prolongs an operation.
    entries->push_back(inner);
    return MergeOperation(std::move(inner));
}

std::vector<MergeOperation> MergeOperationRegistry::list() const {
    std::vector<MergeOperation> live;
    auto entries = entries_->lock(POISONED);
    for (const auto& entry : *entries) {
        // An operation may have ended since the last sweep; its entry is skipped.
        if (std::shared_ptr<const InnerMergeOperation> inner = entry.lock()) {
            live.push_back(MergeOperation(std::move(inner)));
        }
    }
    return live;
}

}  // namespace quarrix
