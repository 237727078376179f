// The builder's cache of recently written nodes: a node equal to a cached one is not written
// again but shares its address, which is how common suffixes share their nodes.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "engine/fst/node.h"

namespace quarrix::fst::raw {

struct RegistryCell {
    uint64_t addr = UNSET_ADDR;
    NodeSpec node;
};

// A table of rows of cells; a node hashes to one row, whose cells are kept most recently
// used first. The FST is therefore not minimal: a suffix is shared only while its node is
// still in its row.
class Registry {
  public:
    Registry(size_t rows, size_t cells_per_row);

    struct Found {
        uint64_t addr;
    };
    // The node is not cached; it now sits in this cell, whose `addr` the caller must set to
    // the address it writes the node at.
    struct NotFound {
        RegistryCell* cell;
    };
    // Only a table without cells rejects nodes.
    struct Rejected {};
    using Entry = std::variant<Found, NotFound, Rejected>;

    Entry entry(const NodeSpec& node);

  private:
    static uint64_t hash(const NodeSpec& node);

    std::vector<RegistryCell> cells_;
    size_t rows_;
    size_t cells_per_row_;
};

}  // namespace quarrix::fst::raw
