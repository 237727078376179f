// Where a term's data lies in its field's postings and positions sections, as the term
// dictionary stores it for every term.
#pragma once

#include <cstdint>
#include <string>

namespace quarrix {

// Byte offsets [start, end).
struct ByteRange {
    uint64_t start = 0;
    uint64_t end = 0;

    // Only meaningful for start ≤ end; ranges read from a corrupt file may break it.
    uint64_t len() const { return end - start; }
    bool is_empty() const { return start == end; }

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct TermInfo {
    // Documents holding the term, deleted ones included.
    uint32_t doc_freq = 0;
    // Counted from the first byte after the postings section's leading 8-byte token count.
    ByteRange postings_range;
    // Empty, at 0, in a field that keeps no positions.
    ByteRange positions_range;

    // "TermInfo { doc_freq: 3, postings_range: 0..10, positions_range: 0..0 }"
    std::string debug() const;

    friend bool operator==(const TermInfo&, const TermInfo&) = default;
};

}  // namespace quarrix
