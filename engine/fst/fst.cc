/*
 * Opens an FST from its bytes and looks up keys in it. Opening reads the fixed header and footer
 * and refuses bad lengths and versions; no node is decoded until something asks for one. A lookup
 * starts at the root address from the footer and adds up the outputs along the key's path.
 */
#include "engine/fst/fst.h"

namespace quarrix::fst::raw {
namespace {

// Little-endian, without a bounds check of its own: the caller ensures that at + 8 bytes exist.
uint64_t read_u64(Bytes bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
        value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

}  // namespace

std::optional<Output> FstMeta::empty_final_output(Bytes fst) const {
    if (root_addr == EMPTY_NODE_ADDR) {
        return 0;
    }
    const std::optional<Node> root = Node::decode(fst, version, root_addr);
    if (!root || !root->is_final()) {
        return std::nullopt;
    }
    return root->final_output();
}

Result<Fst, fst::Error> Fst::open(OwnedBytes bytes) {
    const Bytes data = bytes.as_slice();
    if (data.size() < HEADER_LEN + FOOTER_LEN) {
        return Err{fst::Error(Error::not_an_fst())};
    }
    FstMeta meta;
    meta.version = read_u64(data, 0);
    if (meta.version != 1 && meta.version != 2) {
        return Err{fst::Error(Error::version_mismatch(VERSION, meta.version))};
    }
    meta.type = read_u64(data, 8);
    meta.root_addr = read_u64(data, data.size() - 8);
    meta.len = read_u64(data, data.size() - 16);
    // Only an FST whose one key is the empty key with output 0 has no written root.
    if (meta.root_addr == EMPTY_NODE_ADDR && data.size() != HEADER_LEN + FOOTER_LEN) {
        return Err{fst::Error(Error::not_an_fst())};
    }
    // `data` is a view of `bytes`, so its last use has to come before this move.
    return Fst(meta, std::move(bytes));
}

std::optional<Output> Fst::get(Bytes key) const {
    std::optional<Node> node = root();
    Output out = 0;
    for (const uint8_t byte : key) {
        if (!node) {
            return std::nullopt;
        }
        const std::optional<size_t> i = node->find_input(byte);
        if (!i) {
            return std::nullopt;
        }
        // With "a" = 3 and "ab" = 7, looking up "ab" adds 3 at the root, then 4, then a final
        // output of 0.
        out += node->output(*i);
        node = this->node(node->transition_addr(*i));
    }
    // A key that ends on a non-final node is at most a prefix of stored keys.
    if (!node || !node->is_final()) {
        return std::nullopt;
    }
    return out + node->final_output();
}

}  // namespace quarrix::fst::raw
