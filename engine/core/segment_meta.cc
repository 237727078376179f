/*
 * Records which segment metas are still in use and derives file names and changed metas from them.
 * A SegmentMeta is a handle on a shared constant record. The registry keeps weak pointers to the
 * records and a count of live ones, so it can list them without keeping them alive. New records,
 * including those made by with_max_doc and with_delete_meta, go through track, and each holds the
 * registry's state so that its destructor can lower the count.
 */
#include "engine/core/segment_meta.h"

#include <fmt/format.h>

namespace quarrix {

struct SegmentMetaRegistry::State {
    struct Entries {
        std::vector<std::weak_ptr<const SegmentMeta::Tracked>> list;
    };
    Mutex<Entries> entries;
    // Kept outside the mutex so that a dying record can lower it without taking the lock.
    std::atomic<size_t> live{0};
};

struct SegmentMeta::Tracked {
    Tracked(InnerSegmentMeta inner_meta, std::shared_ptr<SegmentMetaRegistry::State> owner)
        : inner(std::move(inner_meta)), registry(std::move(owner)) {}
    // Undoes the increment made in track once the last handle is gone. The weak entry stays in the
    // list, expired, until a sweep in list() removes it.
    ~Tracked() { registry->live.fetch_sub(1, std::memory_order_relaxed); }

    InnerSegmentMeta inner;
    std::shared_ptr<SegmentMetaRegistry::State> registry;
};

namespace {

constexpr std::string_view REGISTRY_POISONED = "segment meta registry lock poisoned";

std::string_view suffix_of(SegmentFileKind kind) {
    switch (kind) {
        case SegmentFileKind::Postings:
            return ".idx";
        case SegmentFileKind::Positions:
            return ".pos";
        case SegmentFileKind::FastFields:
            return ".fast";
        case SegmentFileKind::FieldNorms:
            return ".fieldnorm";
        case SegmentFileKind::Terms:
            return ".term";
        case SegmentFileKind::Store:
            return ".store";
        case SegmentFileKind::TempStore:
            return ".store.temp";
        case SegmentFileKind::Delete:
            return ".del";
    }
    return "";
}

// list_files walks this table, so a new kind has to be added here as well as in suffix_of, or its
// file is left out of the listing.
constexpr SegmentFileKind ALL_KINDS[] = {
    SegmentFileKind::Postings,   SegmentFileKind::Positions, SegmentFileKind::FastFields,
    SegmentFileKind::FieldNorms, SegmentFileKind::Terms,     SegmentFileKind::Store,
    SegmentFileKind::TempStore,  SegmentFileKind::Delete,
};

}  // namespace

std::string segment_file_name(const SegmentId& id, SegmentFileKind kind, Opstamp delete_opstamp) {
    if (kind == SegmentFileKind::Delete) {
        // The opstamp is part of the name, so deletes at a new opstamp get a new file: opstamp 7
        // gives the 32 digits followed by ".7.del". Other kinds ignore the opstamp.
        return fmt::format("{}.{}.del", id.uuid_string(), delete_opstamp);
    }
    return id.uuid_string() + std::string(suffix_of(kind));
}

const InnerSegmentMeta& SegmentMeta::inner() const {
    return tracked_->inner;
}

std::optional<Opstamp> SegmentMeta::delete_opstamp() const {
    if (!deletes()) {
        return std::nullopt;
    }
    return deletes()->opstamp;
}

uint32_t SegmentMeta::num_deleted_docs() const {
    return deletes() ? deletes()->num_deleted_docs : 0;
}

std::string SegmentMeta::relative_path(SegmentFileKind kind) const {
    // Without deletes the opstamp falls back to 0, so the Delete path then ends in ".0.del".
    return segment_file_name(id(), kind, delete_opstamp().value_or(0));
}

// The names are computed, not looked up on disk, so the set can hold files that do not exist, such
// as the delete file of a segment without deletes.
std::set<std::string> SegmentMeta::list_files() const {
    std::set<std::string> files;
    const bool with_temp = include_temp_doc_store();
    for (SegmentFileKind kind : ALL_KINDS) {
        if (kind != SegmentFileKind::TempStore || with_temp) {
            files.insert(relative_path(kind));
        }
    }
    return files;
}

void SegmentMeta::forget_temp_store() const {
    // The record is constant but the flag sits behind a pointer, so it can change here, and
    // handles on the same record see the change. Metas derived from this one carry a flag of their
    // own.
    inner().include_temp_doc_store->store(false, std::memory_order_relaxed);
}

bool SegmentMeta::include_temp_doc_store() const {
    return inner().include_temp_doc_store->load(std::memory_order_relaxed);
}

SegmentMeta SegmentMeta::with_max_doc(uint32_t max_doc) const {
    QX_CHECK(this->max_doc() == 0, "with_max_doc on a segment that already has documents");
    QX_CHECK(!deletes(), "with_max_doc on a segment that has deletes");
    InnerSegmentMeta next{id(), max_doc, std::nullopt, std::make_shared<std::atomic<bool>>(true)};
    // Wraps the same shared state in a temporary registry, so the new record is listed and counted
    // beside the old one. The old record is unchanged, and both carry the same id while handles to
    // both exist.
    return SegmentMetaRegistry(tracked_->registry).track(std::move(next));
}

SegmentMeta SegmentMeta::with_delete_meta(uint32_t num_deleted_docs, Opstamp opstamp) const {
    // Equality is allowed, since all documents may be deleted. The number is a total that replaces
    // earlier deletes: 2 followed by 5 leaves 5, not 7.
    QX_CHECK(num_deleted_docs <= max_doc(), "There cannot be more deleted docs than there are docs.");
    InnerSegmentMeta next{id(), max_doc(), DeleteMeta{num_deleted_docs, opstamp},
                          std::make_shared<std::atomic<bool>>(true)};
    return SegmentMetaRegistry(tracked_->registry).track(std::move(next));
}

std::string SegmentMeta::debug() const {
    std::string deletes_text = "None";
    if (deletes()) {
        deletes_text = fmt::format("Some(DeleteMeta {{ num_deleted_docs: {}, opstamp: {} }})",
                                   deletes()->num_deleted_docs, deletes()->opstamp);
    }
    return fmt::format("SegmentMeta {{ segment_id: {}, max_doc: {}, deletes: {} }}", id().debug(),
                       max_doc(), deletes_text);
}

SegmentMetaRegistry::SegmentMetaRegistry() : state_(std::make_shared<State>()) {}

SegmentMeta SegmentMetaRegistry::track(InnerSegmentMeta inner) const {
    // Fills in a missing flag so that include_temp_doc_store and forget_temp_store can dereference
    // it without a check.
    if (!inner.include_temp_doc_store) {
        inner.include_temp_doc_store = std::make_shared<std::atomic<bool>>(false);
    }
    // Raised before the entry joins the list, so the count list() compares with is not below the
    // number of unexpired entries.
    state_->live.fetch_add(1, std::memory_order_relaxed);
    auto tracked = std::make_shared<const SegmentMeta::Tracked>(std::move(inner), state_);
    auto entries = state_->entries.lock(REGISTRY_POISONED);
    entries->list.push_back(tracked);
    return SegmentMeta(std::move(tracked));
}

SegmentMeta SegmentMetaRegistry::new_segment_meta(SegmentId id, uint32_t max_doc) const {
    return track(
        InnerSegmentMeta{id, max_doc, std::nullopt, std::make_shared<std::atomic<bool>>(true)});
}

std::vector<SegmentMeta> SegmentMetaRegistry::list() const {
    auto entries = state_->entries.lock(REGISTRY_POISONED);
    auto& list = entries->list;
    // Dead entries are dropped once they are at least half the list; swapping in the last
    // entry keeps this linear at the price of order.
    if (list.size() >= 2 * state_->live.load(std::memory_order_relaxed)) {
        for (size_t i = 0; i < list.size();) {
            if (list[i].expired()) {
                // `i` stays put because the entry moved in has not been looked at yet. If the dead
                // entry is itself the last, it is simply popped.
                list[i] = std::move(list.back());
                list.pop_back();
            } else {
                ++i;
            }
        }
    }
    std::vector<SegmentMeta> alive;
    for (const auto& weak : list) {
        // Entries can still be expired here, when the sweep was skipped or a handle went away
        // since. lock() tests and takes ownership in one step, so a record cannot vanish in
        // between.
        if (auto tracked = weak.lock()) {
            alive.push_back(SegmentMeta(std::move(tracked)));
        }
    }
    return alive;
}

size_t SegmentMetaRegistry::live_count() const {
    // Read without the lock, so other threads may have changed the count by the time the caller
    // looks at it.
    return state_->live.load(std::memory_order_relaxed);
}

}  // namespace quarrix
