/*
 * Keeps the entries in a hash map and hands out copies of entries, metas and ids rather than
 * references into the map, so a result stays valid after its entry is replaced or removed. The
 * constructor fills the map through the same insertion as later additions. Nothing here locks, so
 * a caller that shares a register between threads must serialise the changes.
 */
#include "engine/indexer/segment_register.h"

#include <algorithm>

namespace quarrix {

SegmentRegister::SegmentRegister(std::span<const SegmentMeta> metas,
                                 const DeleteCursor& delete_cursor) {
    for (const SegmentMeta& meta : metas) {
        add_segment_entry(SegmentEntry(meta, std::nullopt, delete_cursor));
    }
}

void SegmentRegister::add_segment_entry(SegmentEntry entry) {
    // Copied out first, so that the key does not depend on an entry that is being moved into the
    // map.
    const SegmentId id = entry.segment_id();
    entries_.insert_or_assign(id, std::move(entry));
}

void SegmentRegister::remove_segment(const SegmentId& id) {
    entries_.erase(id);
}

void SegmentRegister::clear() {
    entries_.clear();
}

std::optional<SegmentEntry> SegmentRegister::get(const SegmentId& id) const {
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool SegmentRegister::contains_all(std::span<const SegmentId> ids) const {
    // Ids are looked up one by one, so a repeated id needs just one entry: {a, a} passes when a
    // alone is stored.
    return std::ranges::all_of(ids, [&](const SegmentId& id) { return entries_.contains(id); });
}

std::vector<SegmentEntry> SegmentRegister::segment_entries() const {
    std::vector<SegmentEntry> entries;
    entries.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) {
        entries.push_back(entry);
    }
    return entries;
}

std::vector<SegmentMeta> SegmentRegister::segment_metas() const {
    std::vector<SegmentMeta> metas;
    metas.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) {
        metas.push_back(entry.meta());
    }
    return metas;
}

std::vector<SegmentId> SegmentRegister::segment_ids() const {
    std::vector<SegmentId> ids;
    ids.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) {
        ids.push_back(id);
    }
    return ids;
}

std::vector<SegmentMeta> SegmentRegister::get_mergeable_segments(
    const std::unordered_set<SegmentId>& excluded) const {
    std::vector<SegmentMeta> metas;
    for (const auto& [id, entry] : entries_) {
        // An excluded id without an entry here has no effect.
        if (!excluded.contains(id)) {
            metas.push_back(entry.meta());
        }
    }
    return metas;
}

}  // namespace quarrix
