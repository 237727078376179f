// Descriptions of segments and the registry that knows which of them are alive: garbage
// collection keeps every file that a live description lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/common/sync.h"
#include "engine/core/segment_id.h"

namespace quarrix {

using Opstamp = uint64_t;
using DocId = uint32_t;

enum class SegmentFileKind {
    Postings,
    Positions,
    FastFields,
    FieldNorms,
    Terms,
    Store,
    TempStore,
    Delete,
};

struct DeleteMeta {
    uint32_t num_deleted_docs = 0;
    // Every delete with a stamp up to this one has been applied; it also names the .del file.
    Opstamp opstamp = 0;

    friend bool operator==(const DeleteMeta&, const DeleteMeta&) = default;
};

struct InnerSegmentMeta {
    SegmentId segment_id;
    uint32_t max_doc = 0;
    std::optional<DeleteMeta> deletes;
    // Not serialised. True while the segment may still own a `.store.temp` file; shared so
    // that forgetting it reaches every copy of the handle.
    std::shared_ptr<std::atomic<bool>> include_temp_doc_store;
};

class SegmentMetaRegistry;

// A shared handle on one registered description; copies are cheap. The registration ends
// with the last copy.
class SegmentMeta {
  public:
    const SegmentId& id() const { return inner().segment_id; }
    uint32_t max_doc() const { return inner().max_doc; }
    const std::optional<DeleteMeta>& deletes() const { return inner().deletes; }
    std::optional<Opstamp> delete_opstamp() const;
    uint32_t num_deleted_docs() const;
    uint32_t num_docs() const { return max_doc() - num_deleted_docs(); }
    bool has_deletes() const { return num_deleted_docs() > 0; }

    std::string relative_path(SegmentFileKind kind) const;
    // Every kind's file name (the `.del` name even when there are no deletes); `.store.temp`
    // only while the segment may own one.
    std::set<std::string> list_files() const;
    void forget_temp_store() const;
    bool include_temp_doc_store() const;

    // A new registered description with max_doc set; this one must have 0 documents and no
    // deletes.
    SegmentMeta with_max_doc(uint32_t max_doc) const;
    SegmentMeta with_delete_meta(uint32_t num_deleted_docs, Opstamp opstamp) const;

    const InnerSegmentMeta& inner() const;
    // "SegmentMeta { segment_id: Seg(\"…\"), max_doc: 3, deletes: None }".
    std::string debug() const;

    friend bool operator==(const SegmentMeta& a, const SegmentMeta& b) {
        return a.tracked_ == b.tracked_;
    }

  private:
    friend class SegmentMetaRegistry;
    struct Tracked;
    explicit SegmentMeta(std::shared_ptr<const Tracked> tracked) : tracked_(std::move(tracked)) {}

    std::shared_ptr<const Tracked> tracked_;
};

// Shared by every copy of an index handle. The entry list and live count sit under one
// mutex; a description's end decrements the live count without taking it.
class SegmentMetaRegistry {
  public:
    SegmentMetaRegistry();

    SegmentMeta track(InnerSegmentMeta inner) const;
    SegmentMeta new_segment_meta(SegmentId id, uint32_t max_doc) const;
    // Every description with a live handle.
    std::vector<SegmentMeta> list() const;
    size_t live_count() const;

  private:
    friend class SegmentMeta;
    struct State;
    explicit SegmentMetaRegistry(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

std::string segment_file_name(const SegmentId& id, SegmentFileKind kind, Opstamp delete_opstamp);

}  // namespace quarrix
