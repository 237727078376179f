/*
 * Turns one automaton node into bytes and reads it back in place. Writing picks a form from the
 * node's shape and appends the state byte last, so a node's address is that of its highest byte;
 * decoding starts there and works downwards to find the width and position of each field. Decoding
 * checks the node's whole extent against the node area once, and the accessors then compute
 * offsets from the stored start and input end without checking the bytes again. Both directions
 * must agree on field order and widths, so a layout change has to be made in both.
 */
#include "engine/fst/node.h"

#include <algorithm>
#include <array>

#include "engine/common/panic.h"

namespace quarrix::fst::raw {
namespace {

// The top bits are ordered so that decode can tell the forms apart by comparison: 0xC0 and up is
// OneTransNext, 0x80 to 0xBF is OneTrans, and anything lower is MultiTrans, where bit 6 is free to
// carry finality.
constexpr uint8_t ONE_TRANS_NEXT = 0b1100'0000;
constexpr uint8_t ONE_TRANS = 0b1000'0000;
constexpr uint8_t MULTI_TRANS_FINAL = 0b0100'0000;
constexpr uint8_t LOW_SIX_BITS = 0b0011'1111;
constexpr size_t INDEX_LEN = 256;
// 255 is also a real position in a node with 256 transitions, so find_input compares a stored
// position with len_ instead of with this value.
constexpr uint8_t NO_TRANSITION = 255;

constexpr std::array<uint8_t, 256> make_common_codes() {
    std::array<uint8_t, 256> codes{};
    // Codes start at 1 so that the zero-filled entries mean "not frequent". The string has 63
    // bytes, so the largest code still fits the six low bits.
    for (size_t p = 0; p < FREQUENT_BYTES.size(); ++p) {
        codes[static_cast<uint8_t>(FREQUENT_BYTES[p])] = static_cast<uint8_t>(p + 1);
    }
    return codes;
}
constexpr std::array<uint8_t, 256> COMMON_CODES = make_common_codes();

// Little-endian: 260 in two bytes becomes 04 01. Bits above `width` bytes are dropped, so the
// width must come from pack_size of a value at least as large. Width 0 writes nothing.
void pack_into(std::vector<uint8_t>& out, uint64_t value, uint8_t width) {
    QX_CHECK(width <= 8, "FST packed integer wider than 8 bytes");
    for (uint8_t i = 0; i < width; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint64_t read_packed(const uint8_t* bytes, uint8_t width) {
    uint64_t value = 0;
    for (uint8_t i = 0; i < width; ++i) {
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

// Zero is free to mean the empty node because any other target was written earlier and lies below
// node_start, giving a delta of at least 1.
uint64_t delta_of(uint64_t node_start, uint64_t target) {
    return target == EMPTY_NODE_ADDR ? 0 : node_start - target;
}

// The low six bits of a one-transition state byte, and whether the input is stored apart.
uint8_t state_with_input(uint8_t form_bits, uint8_t input, std::vector<uint8_t>& out) {
    // An input without a code is appended here, before the caller appends the returned state byte,
    // so it lands directly below that byte. For 'e', code 2, ONE_TRANS_NEXT gives 0xC2 and nothing
    // is appended.
    const uint8_t code = COMMON_CODES[input];
    if (code == 0) {
        out.push_back(input);
    }
    return form_bits | code;
}

void compile_one_trans_next(std::vector<uint8_t>& out, const Transition& t) {
    out.push_back(state_with_input(ONE_TRANS_NEXT, t.input, out));
}

void compile_one_trans(std::vector<uint8_t>& out, uint64_t start, const Transition& t) {
    // pack_size(0) is 1, so a zero output is singled out to take no bytes at all. With start 300,
    // target 40 and output 5, the delta 260 needs two bytes and the sizes byte is 0x21.
    const uint8_t output_width = t.output == 0 ? 0 : pack_size(t.output);
    const uint8_t delta_width = pack_delta_size(start, t.addr);
    pack_into(out, t.output, output_width);
    pack_into(out, delta_of(start, t.addr), delta_width);
    out.push_back(static_cast<uint8_t>(delta_width << 4 | output_width));
    out.push_back(state_with_input(ONE_TRANS, t.input, out));
}

void compile_multi_trans(std::vector<uint8_t>& out, uint64_t start, const NodeSpec& node) {
    const std::vector<Transition>& trans = node.transitions;
    QX_CHECK(trans.size() <= 256, "FST node with more than 256 transitions");
    // One width serves all outputs of the node, so that a position can be turned into an offset by
    // multiplication. A single non-zero output therefore gives every transition an output field,
    // zeros included.
    const bool any_output =
        node.final_output != 0 ||
        std::any_of(trans.begin(), trans.end(), [](const Transition& t) { return t.output != 0; });
    uint8_t output_width = 0;
    if (any_output) {
        output_width = pack_size(node.final_output);
        for (const Transition& t : trans) {
            output_width = std::max(output_width, pack_size(t.output));
        }
    }
    uint8_t delta_width = 0;
    for (const Transition& t : trans) {
        delta_width = std::max(delta_width, pack_delta_size(start, t.addr));
    }

    // Written even when the final output itself is zero, because decode expects the field in every
    // final node whose output width is not 0.
    if (node.is_final && output_width > 0) {
        pack_into(out, node.final_output, output_width);
    }
    if (output_width > 0) {
        // Going backwards puts transition 0 nearest the state byte, so readers reach position i by
        // subtracting from the end of each array.
        for (auto t = trans.rbegin(); t != trans.rend(); ++t) {
            pack_into(out, t->output, output_width);
        }
    }
    for (auto t = trans.rbegin(); t != trans.rend(); ++t) {
        pack_into(out, delta_of(start, t->addr), delta_width);
    }
    for (auto t = trans.rbegin(); t != trans.rend(); ++t) {
        out.push_back(t->input);
    }
    if (trans.size() > INDEX_THRESHOLD) {
        std::array<uint8_t, INDEX_LEN> index;
        index.fill(NO_TRANSITION);
        for (size_t i = 0; i < trans.size(); ++i) {
            index[trans[i].input] = static_cast<uint8_t>(i);
        }
        out.insert(out.end(), index.begin(), index.end());
    }
    out.push_back(static_cast<uint8_t>(delta_width << 4 | output_width));
    const size_t count = trans.size();
    uint8_t state = node.is_final ? MULTI_TRANS_FINAL : 0;
    if (count == 0 || count > LOW_SIX_BITS) {
        // 256 does not fit a byte; 1 is free because one transition is always in the state.
        out.push_back(count == 256 ? 1 : static_cast<uint8_t>(count));
    } else {
        state |= static_cast<uint8_t>(count);
    }
    out.push_back(state);
}

}  // namespace

uint8_t pack_size(uint64_t n) {
    uint8_t size = 1;
    // The size < 8 test also keeps the shift below 64 bits, where it would be undefined. 255 needs
    // one byte, 256 needs two.
    while (size < 8 && (n >> (8 * size)) != 0) {
        ++size;
    }
    return size;
}

uint8_t pack_delta_size(uint64_t node_start, uint64_t target) {
    return pack_size(delta_of(node_start, target));
}

void compile_node(std::vector<uint8_t>& out,
                  uint64_t last_addr,
                  uint64_t start,
                  const NodeSpec& node) {
    if (node.is_final && node.transitions.empty() && node.final_output == 0) {
        return;
    }
    // The one-transition forms have no bit for finality, so a final node with one transition goes
    // to compile_multi_trans.
    if (!node.is_final && node.transitions.size() == 1) {
        const Transition& t = node.transitions[0];
        // The short form stores no address: readers take the byte just below this node as the
        // target, which holds only if the target was the last node written.
        if (t.addr == last_addr && t.output == 0) {
            compile_one_trans_next(out, t);
        } else {
            compile_one_trans(out, start, t);
        }
        return;
    }
    compile_multi_trans(out, start, node);
}

std::optional<Node> Node::decode(Bytes fst, uint64_t version, uint64_t addr) {
    Node node;
    node.data_ = fst.data();
    if (addr == EMPTY_NODE_ADDR) {
        return node;
    }
    // Node bytes live in [HEADER_LEN, node_end): never in the header or the footer.
    if (fst.size() < HEADER_LEN + FOOTER_LEN) {
        return std::nullopt;
    }
    // The size check above keeps this subtraction from wrapping.
    const uint64_t node_end = fst.size() - FOOTER_LEN;
    if (addr < HEADER_LEN || addr >= node_end) {
        return std::nullopt;
    }
    // Bytes available at and below the state byte.
    const uint64_t room = addr - HEADER_LEN + 1;
    const uint8_t state = fst[addr];
    node.addr_ = addr;
    node.len_ = 1;
    node.is_final_ = false;

    if (state >= ONE_TRANS) {
        const uint8_t code = state & LOW_SIX_BITS;
        const uint64_t stored = code == 0 ? 1 : 0;
        // Each read below is preceded by a room check that covers it, since the length of a node
        // is known only piece by piece.
        if (room < 1 + stored) {
            return std::nullopt;
        }
        node.single_input_ =
            code == 0 ? fst[addr - 1] : static_cast<uint8_t>(FREQUENT_BYTES[code - 1]);
        if (state >= ONE_TRANS_NEXT) {
            node.form_ = NodeForm::OneTransNext;
            node.start_ = addr - stored;
            return node;
        }
        if (room < 2 + stored) {
            return std::nullopt;
        }
        const uint8_t sizes = fst[addr - stored - 1];
        node.delta_width_ = sizes >> 4;
        node.output_width_ = sizes & 0x0F;
        // A nibble can hold up to 15, but read_packed fills a 64-bit value, so widths above 8 are
        // rejected.
        if (node.delta_width_ > 8 || node.output_width_ > 8 ||
            room < 2 + stored + node.delta_width_ + node.output_width_) {
            return std::nullopt;
        }
        node.form_ = NodeForm::OneTrans;
        node.start_ = addr - stored - 1 - node.delta_width_ - node.output_width_;
        return node;
    }

    node.form_ = NodeForm::MultiTrans;
    node.is_final_ = (state & MULTI_TRANS_FINAL) != 0;
    uint64_t count = state & LOW_SIX_BITS;
    uint64_t count_bytes = 0;
    if (count == 0) {
        if (room < 2) {
            return std::nullopt;
        }
        count = fst[addr - 1] == 1 ? 256 : fst[addr - 1];
        count_bytes = 1;
    }
    if (room < count_bytes + 1) {
        return std::nullopt;
    }
    const uint64_t sizes_pos = addr - count_bytes - 1;
    const uint8_t sizes = fst[sizes_pos];
    node.delta_width_ = sizes >> 4;
    node.output_width_ = sizes & 0x0F;
    if (node.delta_width_ > 8 || node.output_width_ > 8) {
        return std::nullopt;
    }
    // Nodes of version 1 carry no index whatever their count, so the version decides whether 256
    // more bytes belong to the body.
    node.has_index_ = version >= 2 && count > INDEX_THRESHOLD;
    const uint64_t index_len = node.has_index_ ? INDEX_LEN : 0;
    const uint64_t o = node.output_width_;
    // For a final node at address 100 with two transitions and both widths 1, the body is 2 * 3 +
    // 1 = 7 bytes. The sizes byte is at 99, so inputs_end_ is 99 and start_ is 92.
    const uint64_t body =
        index_len + count * (1 + node.delta_width_ + o) + (node.is_final_ ? o : 0);
    if (room < count_bytes + 1 + body) {
        return std::nullopt;
    }
    node.len_ = static_cast<uint16_t>(count);
    node.inputs_end_ = sizes_pos - index_len;
    node.start_ = sizes_pos - body;
    if (node.is_final_ && o > 0) {
        node.final_output_ = read_packed(node.data_ + node.start_, node.output_width_);
    }
    return node;
}

std::optional<size_t> Node::find_input(uint8_t input) const {
    switch (form_) {
        case NodeForm::EmptyFinal:
            return std::nullopt;
        case NodeForm::OneTransNext:
        case NodeForm::OneTrans:
            return single_input_ == input ? std::optional<size_t>(0) : std::nullopt;
        case NodeForm::MultiTrans:
            break;
    }
    if (has_index_) {
        // The index begins at inputs_end_, right above the inputs. Unused bytes hold 255, which
        // fails the length test unless the node has all 256 transitions.
        const uint8_t position = data_[inputs_end_ + input];
        return position < len_ ? std::optional<size_t>(position) : std::nullopt;
    }
    // The lowest input byte belongs to the last transition.
    const uint8_t* inputs = data_ + inputs_end_ - len_;
    for (size_t k = 0; k < len_; ++k) {
        if (inputs[k] == input) {
            return len_ - 1 - k;
        }
    }
    return std::nullopt;
}

size_t Node::position_after(uint8_t input) const {
    // The first greater input is the nearest one only because transitions are in ascending order.
    // For input 255 nothing is greater and the result is len_.
    for (size_t i = 0; i < len_; ++i) {
        if (this->input(i) > input) {
            return i;
        }
    }
    return len_;
}

uint8_t Node::input(size_t i) const {
    QX_CHECK(i < len_, "FST transition position out of range");
    if (form_ != NodeForm::MultiTrans) {
        return single_input_;
    }
    return data_[inputs_end_ - 1 - i];
}

Output Node::output(size_t i) const {
    QX_CHECK(i < len_, "FST transition position out of range");
    switch (form_) {
        case NodeForm::EmptyFinal:
        case NodeForm::OneTransNext:
            return 0;
        case NodeForm::OneTrans:
            return read_packed(data_ + start_, output_width_);
        case NodeForm::MultiTrans:
            break;
    }
    if (output_width_ == 0) {
        return 0;
    }
    // Steps down over the inputs and the deltas. In a node with inputs_end_ 99, two transitions
    // and both widths 1, outputs end at 95, so output 0 is at 94 and output 1 at 93.
    const uint64_t outputs_end = inputs_end_ - len_ - len_ * uint64_t{delta_width_};
    return read_packed(data_ + outputs_end - (i + 1) * output_width_, output_width_);
}

uint64_t Node::transition_addr(size_t i) const {
    QX_CHECK(i < len_, "FST transition position out of range");
    uint64_t delta = 0;
    switch (form_) {
        case NodeForm::EmptyFinal:
            return EMPTY_NODE_ADDR;
        case NodeForm::OneTransNext:
            // The previous node's state byte sits directly below this node's first byte.
            return start_ - 1;
        case NodeForm::OneTrans:
            delta = read_packed(data_ + start_ + output_width_, delta_width_);
            break;
        case NodeForm::MultiTrans: {
            const uint64_t deltas_end = inputs_end_ - len_;
            delta = read_packed(data_ + deltas_end - (i + 1) * delta_width_, delta_width_);
            break;
        }
    }
    if (delta == 0 || delta == start_) {
        return EMPTY_NODE_ADDR;
    }
    // A delta past the node's start wraps to an address no decode accepts.
    return start_ - delta;
}

}  // namespace quarrix::fst::raw
