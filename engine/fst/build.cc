/*
 * Builds a finite-state transducer from keys inserted in strictly increasing byte order, writing
 * each node once no later key can change it. A stack of unfinished nodes holds the path of the
 * last key; an insert finds the part the new key shares, compiles the rest from the deepest node
 * up, and pushes the new suffix. Equal nodes can be shared through a registry that remembers
 * written addresses. Finishing compiles what is left, then appends the key count and root address,
 * so it must come last.
 */
#include "engine/fst/build.h"

#include <algorithm>
#include <cstring>

#include "engine/common/panic.h"

namespace quarrix::fst::raw {
namespace {

constexpr size_t INITIAL_STACK_CAPACITY = 64;

// <0, 0, >0 as bytes compare unsigned, a proper prefix first.
int compare_keys(Bytes a, Bytes b) {
    const size_t common = std::min(a.size(), b.size());
    // An empty span may hold a null pointer, which memcmp must not receive even for zero bytes.
    if (common > 0) {
        const int c = std::memcmp(a.data(), b.data(), common);
        if (c != 0) {
            return c;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Low byte first on any host: 0x0102 becomes 02 01 and six zeros.
void append_u64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// What is taken off the transition into a node must be added to every way out of it, ending there
// included, or the keys already inserted would change value.
void add_output_prefix(UnfinishedNode& entry, Output prefix) {
    if (entry.node.is_final) {
        entry.node.final_output += prefix;
    }
    for (Transition& t : entry.node.transitions) {
        t.output += prefix;
    }
    if (entry.last) {
        entry.last->output += prefix;
    }
}

}  // namespace

UnfinishedNodes::UnfinishedNodes() {
    stack_.reserve(INITIAL_STACK_CAPACITY);
    push();
}

// Only the first len_ entries are live. Those above are reset and reused, keeping their vectors'
// capacity; a push that grows the stack invalidates earlier references.
UnfinishedNode& UnfinishedNodes::push() {
    if (len_ == stack_.size()) {
        stack_.emplace_back();
    } else {
        UnfinishedNode& entry = stack_[len_];
        entry.node.is_final = false;
        entry.node.final_output = 0;
        entry.node.transitions.clear();
        entry.last.reset();
    }
    return stack_[len_++];
}

std::pair<size_t, Output> UnfinishedNodes::find_common_prefix_and_set_output(Bytes key,
                                                                             Output value) {
    size_t i = 0;
    Output out = value;
    while (i < key.size() && i < len_) {
        std::optional<PendingTransition>& last = stack_[i].last;
        if (!last || last->input != key[i]) {
            break;
        }
        // After "ab" with 5, inserting "ac" with 3 leaves 3 on the shared a, moves 2 down onto b,
        // and returns prefix length 1 with output 0.
        const Output common = std::min(last->output, out);
        const Output pushed = last->output - common;
        out -= common;
        last->output = common;
        ++i;
        if (pushed != 0) {
            add_output_prefix(stack_[i], pushed);
        }
    }
    return {i, out};
}

void UnfinishedNodes::add_suffix(Bytes suffix, Output output) {
    // Strict key order guarantees this: a key wholly contained in the last one would have been
    // rejected as repeated or out of order.
    QX_CHECK(!suffix.empty(), "FST builder: empty suffix");
    QX_CHECK(!stack_[len_ - 1].last, "FST builder: suffix added over a pending transition");
    // The first transition carries all the remaining output and the later ones 0, so the path sums
    // to the key's value.
    stack_[len_ - 1].last = PendingTransition{suffix[0], output};
    for (size_t i = 1; i < suffix.size(); ++i) {
        push().last = PendingTransition{suffix[i], 0};
    }
    push().node.is_final = true;
}

void UnfinishedNodes::set_root_output(Output output) {
    stack_[0].node.is_final = true;
    stack_[0].node.final_output = output;
}

// The reference points into the popped stack entry and holds only until a push reuses it.
NodeSpec& UnfinishedNodes::pop_empty() {
    QX_CHECK(len_ > 0, "FST builder: pop from an empty stack");
    UnfinishedNode& entry = stack_[--len_];
    QX_CHECK(!entry.last, "FST builder: the end of a key has a pending transition");
    return entry.node;
}

NodeSpec& UnfinishedNodes::pop_freeze(uint64_t addr) {
    QX_CHECK(len_ > 0, "FST builder: pop from an empty stack");
    UnfinishedNode& entry = stack_[--len_];
    QX_CHECK(entry.last.has_value(), "FST builder: frozen node has no pending transition");
    entry.node.transitions.push_back({entry.last->input, entry.last->output, addr});
    entry.last.reset();
    return entry.node;
}

NodeSpec& UnfinishedNodes::pop_root() {
    QX_CHECK(len_ == 1, "FST builder: the stack holds more than the root");
    QX_CHECK(!stack_[0].last, "FST builder: the root has a pending transition");
    len_ = 0;
    return stack_[0].node;
}

void UnfinishedNodes::top_last_freeze(uint64_t addr) {
    UnfinishedNode& top = stack_[len_ - 1];
    // Nothing is pending when the new key extends the last, as "ab" after "a"; no node was
    // compiled then, and addr is still unset.
    if (top.last) {
        QX_CHECK(addr != UNSET_ADDR, "FST builder: transition to an unwritten node");
        top.node.transitions.push_back({top.last->input, top.last->output, addr});
        top.last.reset();
    }
}

BuildState::BuildState(uint64_t type) : registry_(REGISTRY_ROWS, REGISTRY_CELLS_PER_ROW) {
    append_u64(buffer_, VERSION);
    append_u64(buffer_, type);
}

Result<void, Error> BuildState::insert(Bytes key, Output value) {
    if (has_last_key_) {
        const int order = compare_keys(key, Bytes(last_key_));
        if (order == 0) {
            return Err{Error::repeated_key(key)};
        }
        if (order < 0) {
            return Err{Error::key_out_of_order(Bytes(last_key_), key)};
        }
    }
    // Set only after both order checks, so a rejected key leaves the builder as it was.
    last_key_.assign(key.begin(), key.end());
    has_last_key_ = true;
    if (key.empty()) {
        // The empty key sorts before all others and can only be the first accepted, hence a plain
        // 1.
        key_count_ = 1;
        unfinished_.set_root_output(value);
        return {};
    }
    // This must precede compiling, since it may push output into nodes that are about to be
    // frozen.
    const auto [prefix_len, out] = unfinished_.find_common_prefix_and_set_output(key, value);
    ++key_count_;
    compile_from(prefix_len);
    unfinished_.add_suffix(key.subspan(prefix_len), out);
    return {};
}

void BuildState::finish() {
    compile_from(0);
    const uint64_t root_addr = compile(unfinished_.pop_root());
    append_u64(buffer_, key_count_);
    append_u64(buffer_, root_addr);
}

// Works from the deepest entry up because a parent's transition needs its child's address. The
// entry at depth stays open, with its pending transition frozen, ready for the new suffix.
void BuildState::compile_from(size_t depth) {
    uint64_t addr = UNSET_ADDR;
    while (unfinished_.len() > depth + 1) {
        const NodeSpec& node =
            addr == UNSET_ADDR ? unfinished_.pop_empty() : unfinished_.pop_freeze(addr);
        addr = compile(node);
    }
    unfinished_.top_last_freeze(addr);
}

uint64_t BuildState::compile(const NodeSpec& node) {
    // Such a node needs no bytes: all of them share one reserved address.
    if (node.is_final && node.transitions.empty() && node.final_output == 0) {
        return EMPTY_NODE_ADDR;
    }
    RegistryCell* cell = nullptr;
    // With neither a match nor a cell, the node is still written but not remembered for reuse.
    const Registry::Entry entry = registry_.entry(node);
    if (const auto* found = std::get_if<Registry::Found>(&entry)) {
        return found->addr;
    }
    if (const auto* not_found = std::get_if<Registry::NotFound>(&entry)) {
        cell = not_found->cell;
    }
    compile_node(buffer_, last_addr_, bytes_written(), node);
    // A node's address is that of its last byte, known only once it is written.
    last_addr_ = bytes_written() - 1;
    if (cell != nullptr) {
        cell->addr = last_addr_;
    }
    return last_addr_;
}

}  // namespace quarrix::fst::raw
