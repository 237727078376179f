/*
 * Splits each streamer into its dictionary and its FST stream, keeping both in the same order, so
 * that the index the union reports with a value also finds the dictionary. Each advance then
 * refills pairs_ and key_ from the union's next key, and the accessors read those.
 */
#include "engine/termdict/term_merger.h"

#include <algorithm>

namespace quarrix {

// Delegates because one pass of split yields both members.
TermMerger::TermMerger(std::vector<TermStreamer<>> streamers)
    : TermMerger(split(std::move(streamers))) {}

TermMerger::TermMerger(Parts parts)
    : dictionaries_(std::move(parts.first)), union_(std::move(parts.second)) {
    pairs_.reserve(dictionaries_.size());
}

TermMerger::Parts TermMerger::split(std::vector<TermStreamer<>> streamers) {
    std::vector<TermDictionary> dictionaries;
    dictionaries.reserve(streamers.size());
    fst::raw::OpBuilder op_builder;
    for (TermStreamer<>& streamer : streamers) {
        auto [dictionary, stream] = std::move(streamer).into_parts();
        dictionaries.push_back(std::move(dictionary));
        op_builder.push(std::move(stream));
    }
    return Parts(std::move(dictionaries), std::move(op_builder).into_union());
}

bool TermMerger::advance() {
    while (const auto item = union_.next()) {
        pairs_.clear();
        for (const fst::raw::IndexedValue& held : item->second) {
            // Only a corrupt FST maps a key beyond its store; such a key reads as missing,
            // as it does for lookups.
            if (held.value < dictionaries_[held.index].term_count()) {
                pairs_.push_back({held.index, held.value});
            }
        }
        // No segment holds a valid ordinal for this key, so it is skipped and no key comes out
        // with an empty list.
        if (pairs_.empty()) {
            continue;
        }
        std::ranges::sort(pairs_, {}, &SegmentTermOrdinal::segment_ord);
        key_.assign(item->first.begin(), item->first.end());
        return true;
    }
    return false;
}

}  // namespace quarrix
