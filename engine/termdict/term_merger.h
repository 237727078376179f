// Walks the term dictionaries of the segments being merged together, so that a merge writes
// each distinct term of a field once, in increasing key order, knowing which segments hold it
// and under which ordinal.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/common/io.h"
#include "engine/fst/ops.h"
#include "engine/termdict/term_dictionary.h"
#include "engine/termdict/term_info.h"

namespace quarrix {

// A term as one segment holds it.
struct SegmentTermOrdinal {
    uint64_t segment_ord = 0;
    uint64_t term_ord = 0;

    friend bool operator==(const SegmentTermOrdinal&, const SegmentTermOrdinal&) = default;
};

class TermMerger {
  public:
    // One streamer per segment, streamer i being the segment of ordinal i. Only their
    // dictionaries and FST streams are used: the streamers must not have stepped yet.
    explicit TermMerger(std::vector<TermStreamer<>> streamers);

    // Moves to the next distinct key; false at the end, then always.
    bool advance();

    // Valid until the next advance.
    Bytes key() const { return Bytes(key_); }
    // The segments holding the current key, by increasing segment ordinal.
    std::span<const SegmentTermOrdinal> current_pairs() const { return pairs_; }

    size_t num_segments() const { return dictionaries_.size(); }
    const TermDictionary& dictionary(uint64_t segment_ord) const {
        return dictionaries_.at(segment_ord);
    }
    TermInfo term_info(const SegmentTermOrdinal& pair) const {
        return dictionary(pair.segment_ord).info_at(pair.term_ord);
    }

  private:
    using Parts = std::pair<std::vector<TermDictionary>, fst::raw::Union>;

    explicit TermMerger(Parts parts);
    static Parts split(std::vector<TermStreamer<>> streamers);

    std::vector<TermDictionary> dictionaries_;
    fst::raw::Union union_;
    std::vector<uint8_t> key_;
    std::vector<SegmentTermOrdinal> pairs_;
};

}  // namespace quarrix
