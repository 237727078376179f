// The documents of a set of terms of one field, gathered in a bit set: what the range, fuzzy
// and automaton weights hand to a constant scorer instead of ranking the terms.
#pragma once

#include <cstdint>

#include "engine/common/bitset.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/core/inverted_index_reader.h"
#include "engine/fst/automaton.h"
#include "engine/postings/block_segment_postings.h"
#include "engine/termdict/term_dictionary.h"

namespace quarrix {

// Every document of every term left in the stream, deleted ones included. Postings are read
// without frequencies or positions, block by block; a document found under several terms is
// set once. `max_doc` bounds the segment's document ids.
template <fst::Automaton A>
Result<BitSet> docs_of_terms(TermStreamer<A>& terms,
                             const InvertedIndexReader& inverted,
                             uint32_t max_doc) {
    BitSet docs = BitSet::with_max_value(max_doc);
    while (terms.step()) {
        BlockSegmentPostings block = QX_TRY(
            inverted.block_postings_from_terminfo(terms.current_info(), IndexRecordOption::Basic));
        for (; !block.docs().empty(); block.advance()) {
            for (const DocId doc : block.docs()) {
                docs.insert(doc);
            }
        }
    }
    return docs;
}

}  // namespace quarrix
