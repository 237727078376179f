// Vocabulary shared by the fast-field writers and their callers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include "engine/schema/field.h"

namespace quarrix {

using DocId = uint32_t;
using UnorderedTermId = uint64_t;
using TermOrdinal = uint64_t;

// For a segment written in sort order: entry i is the old id of the document that gets new
// id i. Writers walk it in new order; without one they keep the order of addition.
using NewToOldDocIds = std::span<const DocId>;

// Per facet field, the term ordinal of every unordered term id of the segment.
using TermOrdinalMap = std::unordered_map<UnorderedTermId, TermOrdinal>;
using TermOrdinalMaps = std::unordered_map<Field, TermOrdinalMap>;

}  // namespace quarrix
