// The alive documents of a segment, read from its `.del` file: a serialised bitset over the
// segment's document ids in which a set bit means alive (layout in engine/common/bitset.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/common/bitset.h"
#include "engine/common/io_error.h"
#include "engine/common/owned_bytes.h"
#include "engine/common/result.h"
#include "engine/core/segment_meta.h"

namespace quarrix {

// Immutable; copies share the bytes.
class AliveBitSet {
  public:
    // The bytes of a `.del` file without its footer, viewed in place. A body shorter than its
    // header, or with fewer words than its max_value needs, is an invalid-data error: reading
    // such a set would run past the file.
    static Result<AliveBitSet, IoError> open(OwnedBytes bytes);
    // The serialised form of `bitset`, for sets built in memory (deletes applied to a segment
    // that is not yet written, custom sets).
    static AliveBitSet from_bitset(const BitSet& bitset);

    // `doc` below max_value(), or the thread stops.
    bool is_doc_alive(DocId doc) const { return bitset_.contains(doc); }
    bool is_deleted(DocId doc) const { return !is_doc_alive(doc); }
    uint32_t alive_count() const { return alive_count_; }
    // The segment's max_doc when the set belongs to it.
    uint32_t max_value() const { return bitset_.max_value(); }
    const ReadOnlyBitSet& bitset() const { return bitset_; }
    // The alive ids in increasing order.
    std::vector<DocId> alive_docs() const { return bitset_.iter(); }

  private:
    friend AliveBitSet intersect_alive_bitsets(const AliveBitSet& a, const AliveBitSet& b);
    // The set must hold the words its max_value needs.
    explicit AliveBitSet(ReadOnlyBitSet bitset);

    ReadOnlyBitSet bitset_;
    uint32_t alive_count_;
};

// The documents alive in both; both sets must have the same max_value, or the thread stops.
AliveBitSet intersect_alive_bitsets(const AliveBitSet& a, const AliveBitSet& b);
// Both → their intersection, one → that one, neither → none.
std::optional<AliveBitSet> intersect_alive_bitset(const std::optional<AliveBitSet>& a,
                                                  const std::optional<AliveBitSet>& b);

}  // namespace quarrix
