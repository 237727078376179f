// Where a document lives in a searcher: its segment's position in the searcher's list and its
// id in that segment.
#pragma once

#include <compare>
#include <cstdint>

#include "engine/query/docset.h"

namespace quarrix {

struct DocAddress {
    uint32_t segment_ord = 0;
    DocId doc_id = 0;

    // Segment first, then document: the order ties are broken in.
    friend auto operator<=>(const DocAddress&, const DocAddress&) = default;
};

}  // namespace quarrix
