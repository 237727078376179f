// The documents of a bit set as a document set: what range, automaton and fuzzy weights
// collect their matches into.
#pragma once

#include <cstdint>

#include "engine/common/bitset.h"
#include "engine/query/docset.h"

namespace quarrix {

class BitSetDocSet final : public DocSet {
  public:
    // Placed on the set's smallest element.
    explicit BitSetDocSet(BitSet docs);

    DocId advance() override;
    // Jumps straight to the target's word rather than advancing through the gap.
    DocId seek(DocId target) override;
    DocId doc() const override { return doc_; }
    // Exact: the number of elements.
    uint32_t size_hint() const override { return static_cast<uint32_t>(docs_.len()); }

  private:
    // The lowest bit of cursor_word_ taken as the next document, or the first non-empty word
    // after cursor_bucket_, or the end.
    DocId take_next();

    BitSet docs_;
    // The word being read, and its bits not visited yet.
    uint32_t cursor_bucket_ = 0;
    uint64_t cursor_word_ = 0;
    DocId doc_ = TERMINATED_DOC;
};

}  // namespace quarrix
