// The in-memory postings of a segment being built: the term table, whose values are the terms'
// recorders, and the arena holding the recorders' posting streams.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/common/io.h"
#include "engine/postings/memory_arena.h"
#include "engine/postings/recorder.h"
#include "engine/postings/term_hashmap.h"

namespace quarrix {

struct IndexingContext {
    explicit IndexingContext(size_t table_size) : term_index(table_size) {}

    // The term table (buckets, keys with their recorders) and the postings arena's pages. The
    // keys count: a segment of many distinct terms (paths, identifiers) holds as much in them
    // as in its postings, and a budget that left them out would be overrun by that much.
    size_t mem_usage() const { return term_index.mem_usage() + arena.mem_usage(); }

    TermHashMap term_index;
    MemoryArena arena;
};

// Records one occurrence of the term `key` in document `doc` at `position` with recorder type
// Rec: a new term opens its first document, a term seen in an earlier document closes that one
// and opens `doc`, then the position is recorded. Returns the term's unordered id, or nothing
// when the table refused the key as too long.
template <class Rec>
std::optional<UnorderedTermId> record_occurrence(
    IndexingContext& context, Bytes key, uint32_t hash, DocId doc, uint32_t position) {
    MemoryArena& arena = context.arena;
    return context.term_index.mutate_or_create_hashed<Rec>(
        key, hash, [&](std::optional<Rec> existing) {
            Rec recorder{};
            if (existing) {
                recorder = *existing;
                if (recorder.current_doc() != doc) {
                    recorder.close_doc(arena);
                    recorder.new_doc(doc, arena);
                }
            } else {
                recorder.new_doc(doc, arena);
            }
            recorder.record_position(position, arena);
            return recorder;
        });
}

template <class Rec>
std::optional<UnorderedTermId> record_occurrence(IndexingContext& context,
                                                 Bytes key,
                                                 DocId doc,
                                                 uint32_t position) {
    return record_occurrence<Rec>(context, key, TermHashMap::hash_key(key), doc, position);
}

}  // namespace quarrix
