// The node encoding of the FST: how the builder writes one node and how readers decode it
// in place, backwards from its state byte. Children are always written before parents.
//
// Forms, lowest address first (O = output width, T = address-delta width, both in bytes):
//   one transition to the node written just before, output 0:
//       [input byte if not frequent] [11 cccccc]
//   one transition:
//       [output: O] [delta: T] [sizes: T<<4|O] [input byte if not frequent] [10 cccccc]
//   anything else (final, 0 or 2+ transitions):
//       [final output: O, if final] [outputs: O each] [deltas: T each] [inputs]
//       [index: 256, if more than 32 transitions] [sizes] [count, if 0 or 64+] [0F nnnnnn]
//   Per-transition fields are stored last transition first; a delta is the node's first
//   byte minus the target (0 for the empty final node); count 256 is written as 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/common/io.h"

namespace quarrix::fst::raw {

// Outputs combine by prefix = min, sub = a − b, cat = a + b; zero is neutral.
using Output = uint64_t;

inline constexpr uint64_t VERSION = 2;
inline constexpr uint64_t HEADER_LEN = 16;
inline constexpr uint64_t FOOTER_LEN = 16;
// The final node without transitions or output: never written, reached at address 0.
inline constexpr uint64_t EMPTY_NODE_ADDR = 0;
// No node compiled yet; also an empty registry cell. No node can sit there (header).
inline constexpr uint64_t UNSET_ADDR = 1;

// Bytes that ride inside the state byte of one-transition nodes: byte FREQUENT_BYTES[p] has
// code p + 1; code 0 means the input byte is stored beside the state byte.
inline constexpr std::string_view FREQUENT_BYTES =
    "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHG";

// Nodes with more transitions than this carry a 256-byte index from input byte to position.
inline constexpr size_t INDEX_THRESHOLD = 32;

struct Transition {
    uint8_t input = 0;
    Output output = 0;
    uint64_t addr = EMPTY_NODE_ADDR;

    friend bool operator==(const Transition&, const Transition&) = default;
};

// A node as the builder knows it; transitions in strictly ascending input order.
struct NodeSpec {
    bool is_final = false;
    Output final_output = 0;
    std::vector<Transition> transitions;

    friend bool operator==(const NodeSpec&, const NodeSpec&) = default;
};

// Bytes needed for n (1 to 8; zero takes one byte).
uint8_t pack_size(uint64_t n);
// Width of the delta from a node's first byte to the transition's target.
uint8_t pack_delta_size(uint64_t node_start, uint64_t target);

// Appends the bytes of `node`, whose first byte will sit at address `start`; `last_addr` is
// the address of the node written just before (UNSET_ADDR when none). Writes nothing for the
// empty final node.
void compile_node(std::vector<uint8_t>& out,
                  uint64_t last_addr,
                  uint64_t start,
                  const NodeSpec& node);

enum class NodeForm : uint8_t { EmptyFinal, OneTransNext, OneTrans, MultiTrans };

// A node decoded in place: a view into the FST bytes, which must outlive it. Decoding checks
// that every byte the node claims lies inside the node area, so reading transitions never
// leaves the FST, and every target lies strictly below the node, so no walk can loop.
class Node {
  public:
    // The node whose state byte is at `addr` in `fst` (the whole FST, header and footer
    // included); none when its bytes do not fit in the node area.
    static std::optional<Node> decode(Bytes fst, uint64_t version, uint64_t addr);

    uint64_t addr() const { return addr_; }
    NodeForm form() const { return form_; }
    bool is_final() const { return is_final_; }
    Output final_output() const { return final_output_; }
    // Number of transitions, 0 to 256.
    size_t len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    bool has_index() const { return has_index_; }

    // Position of the transition on `input`, if any.
    std::optional<size_t> find_input(uint8_t input) const;
    // Position of the first transition whose input is greater than `input` (len() if none).
    size_t position_after(uint8_t input) const;

    uint8_t input(size_t i) const;
    Output output(size_t i) const;
    // EMPTY_NODE_ADDR for the empty final node; an address not below the node's first byte
    // means corrupt data, which decoding that target reports.
    uint64_t transition_addr(size_t i) const;
    Transition transition(size_t i) const { return {input(i), output(i), transition_addr(i)}; }

  private:
    Node() = default;

    const uint8_t* data_ = nullptr;
    uint64_t addr_ = EMPTY_NODE_ADDR;
    uint64_t start_ = 0;
    // StateMultiTrans: the byte just above the input bytes (the index or the sizes byte).
    uint64_t inputs_end_ = 0;
    Output final_output_ = 0;
    uint16_t len_ = 0;
    NodeForm form_ = NodeForm::EmptyFinal;
    bool is_final_ = true;
    bool has_index_ = false;
    uint8_t delta_width_ = 0;
    uint8_t output_width_ = 0;
    // The one-transition forms' input byte.
    uint8_t single_input_ = 0;
};

}  // namespace quarrix::fst::raw
