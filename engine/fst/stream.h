// Streams over an FST's keys in increasing order, between two bounds and through an
// automaton, and the one-method Streamer interface that lets streams of different kinds be
// merged. A stream borrows its automaton, which must outlive it, and shares the FST bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/common/io.h"
#include "engine/fst/automaton.h"
#include "engine/fst/fst.h"
#include "engine/fst/node.h"

namespace quarrix::fst {

// A key and its output; the key view is valid until the stream's next call.
using StreamItem = std::pair<Bytes, uint64_t>;

// A source of (key, output) pairs in increasing key order; end is nullopt, then always.
class Streamer {
  public:
    Streamer() = default;
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;
    virtual ~Streamer() = default;

    virtual std::optional<StreamItem> next() = 0;
};

}  // namespace quarrix::fst

namespace quarrix::fst::raw {

enum class BoundKind : uint8_t { Included = 0, Excluded = 1, Unbounded = 2 };

class Bound {
  public:
    static Bound included(Bytes key) { return Bound(BoundKind::Included, key); }
    static Bound excluded(Bytes key) { return Bound(BoundKind::Excluded, key); }
    static Bound unbounded() { return Bound(BoundKind::Unbounded, {}); }

    BoundKind kind() const { return kind_; }
    const std::vector<uint8_t>& key() const { return key_; }
    bool is_unbounded() const { return kind_ == BoundKind::Unbounded; }

    // As an upper bound: `key` lies beyond it.
    bool exceeded_by(Bytes key) const;
    // As a lower bound: `key` lies before it.
    bool subceeded_by(Bytes key) const;

  private:
    Bound(BoundKind kind, Bytes key) : kind_(kind), key_(key.begin(), key.end()) {}

    BoundKind kind_;
    std::vector<uint8_t> key_;
};

// The depth-first walk behind every stream. Each frame is a node on the path to the current
// key; the key buffer holds one byte per frame above the root's.
template <Automaton A>
class StreamWithState {
  public:
    StreamWithState(Fst fst, const A& automaton, const Bound& min, Bound max)
        : fst_(std::move(fst)), automaton_(&automaton), max_(std::move(max)) {
        key_.reserve(INITIAL_KEY_CAPACITY);
        start(min);
    }

    std::optional<StreamItem> next() {
        if (empty_output_) {
            const Output out = *empty_output_;
            empty_output_.reset();
            return StreamItem(Bytes(), out);
        }
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.done || !automaton_->can_match(frame.state)) {
                stack_.pop_back();
                if (!stack_.empty()) {
                    key_.pop_back();
                }
                continue;
            }
            const Transition t = frame.node.transition(frame.next);
            typename A::State next_state = automaton_->accept(frame.state, t.input);
            if (!automaton_->can_match(next_state)) {
                // Nothing under a state that cannot match is ever yielded: the target node is
                // not even read. Any key a later bound check would stop at is larger than the
                // next transition's, which meets the same check.
                frame.next += 1;
                frame.done = frame.next == frame.node.len();
                continue;
            }
            const bool is_match = automaton_->is_match(next_state);
            const std::optional<Node> target = fst_.node(t.addr);
            if (!target) {
                return finish();
            }
            const Output out = frame.out + t.output;
            frame.next += 1;
            frame.done = frame.next == frame.node.len();
            key_.push_back(t.input);
            stack_.push_back(Frame{*target, 0, out, std::move(next_state), target->is_empty()});
            if (max_.exceeded_by(Bytes(key_))) {
                return finish();
            }
            if (target->is_final() && is_match) {
                return StreamItem(Bytes(key_), out + target->final_output());
            }
        }
        return std::nullopt;
    }

  private:
    static constexpr size_t INITIAL_KEY_CAPACITY = 128;

    struct Frame {
        Node node;
        // Position of the next transition to take.
        size_t next;
        // Output accumulated before this node.
        Output out;
        // Automaton state on entering this node.
        typename A::State state;
        bool done;
    };

    std::optional<StreamItem> finish() {
        stack_.clear();
        return std::nullopt;
    }

    void start(const Bound& min) {
        const bool min_admits_empty =
            min.is_unbounded() || (min.kind() == BoundKind::Included && min.key().empty());
        if (min_admits_empty && !max_.exceeded_by(Bytes()) &&
            automaton_->is_match(automaton_->start())) {
            empty_output_ = fst_.empty_final_output();
        }
        std::optional<Node> node = fst_.root();
        if (!node) {
            empty_output_.reset();
            return;
        }
        if (min.is_unbounded() || min.key().empty()) {
            stack_.push_back(Frame{*node, 0, 0, automaton_->start(), node->is_empty()});
            return;
        }
        seek(*node, min);
    }

    // Leaves the stack on the path to the first key not before `min`.
    void seek(Node node, const Bound& min) {
        Output out = 0;
        typename A::State state = automaton_->start();
        for (const uint8_t byte : min.key()) {
            const std::optional<size_t> i = node.find_input(byte);
            if (!i) {
                const size_t next = node.position_after(byte);
                stack_.push_back(Frame{node, next, out, std::move(state), next == node.len()});
                return;
            }
            const Transition t = node.transition(*i);
            key_.push_back(byte);
            stack_.push_back(Frame{node, *i + 1, out, state, *i + 1 == node.len()});
            out += t.output;
            state = automaton_->accept(state, byte);
            const std::optional<Node> target = fst_.node(t.addr);
            if (!target) {
                finish();
                return;
            }
            node = *target;
        }
        // The bound's key is a path of the FST.
        if (min.kind() == BoundKind::Included) {
            // Re-enter the key's node so that the key itself comes out when it is final.
            Frame& last = stack_.back();
            last.next -= 1;
            last.done = false;
            key_.pop_back();
        } else {
            // Go on with the key's extensions only.
            stack_.push_back(Frame{node, 0, out, std::move(state), node.is_empty()});
        }
    }

    Fst fst_;
    const A* automaton_;
    std::vector<uint8_t> key_;
    std::optional<Output> empty_output_;
    std::vector<Frame> stack_;
    Bound max_;
};

}  // namespace quarrix::fst::raw

namespace quarrix::fst {

// The map stream: (key, output) pairs; a finished stream keeps returning end.
template <Automaton A = MatchAllAutomaton>
class Stream {
  public:
    explicit Stream(raw::StreamWithState<A> inner) : inner_(std::move(inner)) {}

    std::optional<StreamItem> next() { return inner_.next(); }

  private:
    raw::StreamWithState<A> inner_;
};

template <Automaton A = MatchAllAutomaton>
class StreamBuilder {
  public:
    StreamBuilder(raw::Fst fst, const A& automaton)
        : fst_(std::move(fst)), automaton_(&automaton) {}
    // The streams borrow the automaton: a temporary would be gone before them.
    StreamBuilder(raw::Fst fst, const A&& automaton) = delete;

    // Each replaces the lower (ge, gt) or the upper (le, lt) bound.
    StreamBuilder& ge(Bytes key) {
        min_ = raw::Bound::included(key);
        return *this;
    }
    StreamBuilder& gt(Bytes key) {
        min_ = raw::Bound::excluded(key);
        return *this;
    }
    StreamBuilder& le(Bytes key) {
        max_ = raw::Bound::included(key);
        return *this;
    }
    StreamBuilder& lt(Bytes key) {
        max_ = raw::Bound::excluded(key);
        return *this;
    }

    Stream<A> into_stream() const {
        return Stream<A>(raw::StreamWithState<A>(fst_, *automaton_, min_, max_));
    }

  private:
    raw::Fst fst_;
    const A* automaton_;
    raw::Bound min_ = raw::Bound::unbounded();
    raw::Bound max_ = raw::Bound::unbounded();
};

// Every key, or the keys an automaton accepts; narrow either with the bound setters.
inline StreamBuilder<MatchAllAutomaton> range(const raw::Fst& fst) {
    return StreamBuilder<MatchAllAutomaton>(fst, MATCH_ALL);
}
template <Automaton A>
StreamBuilder<A> search(const raw::Fst& fst, const A& automaton) {
    return StreamBuilder<A>(fst, automaton);
}
template <Automaton A>
StreamBuilder<A> search(const raw::Fst& fst, const A&& automaton) = delete;

// A map stream behind the Streamer interface, so that streams can be combined.
template <Automaton A = MatchAllAutomaton>
class StreamOutput final : public Streamer {
  public:
    explicit StreamOutput(Stream<A> stream) : stream_(std::move(stream)) {}

    std::optional<StreamItem> next() override { return stream_.next(); }

  private:
    Stream<A> stream_;
};

}  // namespace quarrix::fst
