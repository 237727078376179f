// An opened FST: its header and footer read once, its nodes decoded on demand straight from
// the shared bytes. Immutable; any number of threads may read it at once.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/common/owned_bytes.h"
#include "engine/common/result.h"
#include "engine/fst/error.h"
#include "engine/fst/node.h"

namespace quarrix::fst::raw {

struct FstMeta {
    uint64_t version = VERSION;
    uint64_t root_addr = EMPTY_NODE_ADDR;
    uint64_t type = 0;
    uint64_t len = 0;

    // The output of the empty key, if the FST holds it; `fst` is the whole FST.
    std::optional<Output> empty_final_output(Bytes fst) const;
};

class Fst {
  public:
    // Checks only the length, the version and an empty root; the nodes are trusted, but
    // corrupt ones never make a read leave `bytes` (they read as missing keys).
    static Result<Fst, fst::Error> open(OwnedBytes bytes);

    std::optional<Output> get(Bytes key) const;
    bool contains_key(Bytes key) const { return get(key).has_value(); }

    const FstMeta& meta() const { return meta_; }
    // Number of keys.
    uint64_t len() const { return meta_.len; }
    Bytes as_bytes() const { return bytes_.as_slice(); }
    const OwnedBytes& owned_bytes() const { return bytes_; }
    std::optional<Output> empty_final_output() const {
        return meta_.empty_final_output(as_bytes());
    }

    // The root node; none when the footer points at bytes that cannot hold a node.
    std::optional<Node> root() const { return node(meta_.root_addr); }
    std::optional<Node> node(uint64_t addr) const {
        return Node::decode(as_bytes(), meta_.version, addr);
    }

  private:
    Fst(FstMeta meta, OwnedBytes bytes) : meta_(meta), bytes_(std::move(bytes)) {}

    FstMeta meta_;
    OwnedBytes bytes_;
};

}  // namespace quarrix::fst::raw
