/*
 * Looks a node up in the one row its hash selects, and answers with the address of an equal node
 * or with a cell for the new one. Hits and misses both rotate their cell to the front of the row,
 * so position alone records recency.
 */
#include "engine/fst/registry.h"

#include <utility>

namespace quarrix::fst::raw {
namespace {

constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325;
constexpr uint64_t FNV_PRIME = 0x100000001b3;

}  // namespace

Registry::Registry(size_t rows, size_t cells_per_row)
    : cells_(rows * cells_per_row), rows_(rows), cells_per_row_(cells_per_row) {}

uint64_t Registry::hash(const NodeSpec& node) {
    uint64_t h = FNV_OFFSET_BASIS;
    h = (h ^ (node.is_final ? 1 : 0)) * FNV_PRIME;
    h = (h ^ node.final_output) * FNV_PRIME;
    for (const Transition& t : node.transitions) {
        h = (h ^ t.input) * FNV_PRIME;
        h = (h ^ t.output) * FNV_PRIME;
        h = (h ^ t.addr) * FNV_PRIME;
    }
    return h;
}

Registry::Entry Registry::entry(const NodeSpec& node) {
    // This also keeps a zero row count out of the modulo and a zero row width out of the
    // `cells_per_row_ - 1` below.
    if (cells_.empty()) {
        return Rejected{};
    }
    RegistryCell* row = cells_.data() + (hash(node) % rows_) * cells_per_row_;
    for (size_t i = 0; i < cells_per_row_; ++i) {
        if (row[i].addr != UNSET_ADDR && row[i].node == node) {
            const uint64_t addr = row[i].addr;
            // Move the hit to the front, keeping the others in recency order.
            for (size_t j = i; j > 0; --j) {
                std::swap(row[j], row[j - 1]);
            }
            return Found{addr};
        }
    }
    // Evict the least recently used cell; assignment reuses its transition storage.
    RegistryCell& last = row[cells_per_row_ - 1];
    last.node = node;
    // The old address belongs to the evicted node; unset, the cell cannot be found until the
    // caller fills it in.
    last.addr = UNSET_ADDR;
    for (size_t j = cells_per_row_ - 1; j > 0; --j) {
        std::swap(row[j], row[j - 1]);
    }
    return NotFound{&row[0]};
}

}  // namespace quarrix::fst::raw
