// Set operations over sorted streams. The union walks any number of streams together and
// yields every distinct key once, with the output it has in each stream that holds it; the
// term merger uses it to walk the dictionaries of the segments being merged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/common/io.h"
#include "engine/fst/stream.h"

namespace quarrix::fst::raw {

// An output and the index of the stream it came from.
struct IndexedValue {
    size_t index = 0;
    uint64_t value = 0;

    friend bool operator==(const IndexedValue&, const IndexedValue&) = default;
};

// One stream's current key; the buffer is reused for every key of that stream.
struct Slot {
    size_t index = 0;
    std::vector<uint8_t> key;
    uint64_t output = 0;
};

// A binary min-heap of one slot per stream that has not ended, smallest key first and, for
// equal keys, smallest output first.
class StreamHeap {
  public:
    explicit StreamHeap(std::vector<std::unique_ptr<Streamer>> streams);

    std::optional<Slot> pop();
    // Pops the smallest slot only when its key equals `key`.
    std::optional<Slot> pop_if_equal(Bytes key);
    // Moves the slot's stream on and puts the slot back; a stream that has ended is never
    // asked again.
    void refill(Slot slot);

  private:
    std::vector<std::unique_ptr<Streamer>> streams_;
    std::vector<Slot> heap_;
};

class Union {
  public:
    explicit Union(std::vector<std::unique_ptr<Streamer>> streams) : heap_(std::move(streams)) {}

    // The next key and every (stream index, output) holding it, in no set order; both
    // views are valid until the next call. nullopt at the end, then always.
    std::optional<std::pair<Bytes, std::span<const IndexedValue>>> next();

  private:
    StreamHeap heap_;
    std::vector<IndexedValue> outputs_;
    // The slot that produced the current key; advanced at the next call.
    std::optional<Slot> current_;
};

class OpBuilder {
  public:
    // A stream's index is its position in push order.
    void push(std::unique_ptr<Streamer> stream) { streams_.push_back(std::move(stream)); }
    template <Automaton A>
    void push(Stream<A> stream) {
        push(std::make_unique<StreamOutput<A>>(std::move(stream)));
    }

    Union into_union() && { return Union(std::move(streams_)); }

  private:
    std::vector<std::unique_ptr<Streamer>> streams_;
};

}  // namespace quarrix::fst::raw
