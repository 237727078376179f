/*
 * Checks the merger against expected steps written by hand and against a map built from random
 * keys. Both tests turn lists of sorted keys, one per segment, into dictionaries, stream them
 * through merger_over and compare each key and its (segment, ordinal) pairs. A key's ordinal is
 * its place in its segment's sorted list, so the expected pairs follow from the keys alone.
 */
#include "engine/termdict/term_merger.h"

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fst/fst_testing.h"
#include "engine/termdict/termdict_testing.h"

namespace quarrix {
namespace {

using fst::fixtures::KeyKind;
using fst::fixtures::random_key;
using termdict_fixtures::as_string;
using termdict_fixtures::build_dictionary;
using termdict_fixtures::contiguous_infos;

using MergeStep = std::pair<std::string, std::vector<SegmentTermOrdinal>>;

std::vector<TermDictionary> dictionaries_of(const std::vector<std::vector<std::string>>& segments,
                                            std::mt19937_64& rng) {
    std::vector<TermDictionary> dictionaries;
    for (const std::vector<std::string>& keys : segments) {
        dictionaries.push_back(build_dictionary(keys, contiguous_infos(keys.size(), rng, true)));
    }
    return dictionaries;
}

// The streamers are fresh, as the merger needs them. The dictionaries stay with the caller, who
// can look terms up in them beside the merger.
TermMerger merger_over(const std::vector<TermDictionary>& dictionaries) {
    std::vector<TermStreamer<>> streamers;
    for (const TermDictionary& dictionary : dictionaries) {
        streamers.push_back(dictionary.stream_terms());
    }
    return TermMerger(std::move(streamers));
}

std::vector<MergeStep> drain(TermMerger& merger) {
    std::vector<MergeStep> steps;
    while (merger.advance()) {
        // Key and pairs are copied, since the next advance invalidates both.
        steps.emplace_back(as_string(merger.key()),
                           std::vector<SegmentTermOrdinal>(merger.current_pairs().begin(),
                                                           merger.current_pairs().end()));
    }
    // Asks once more after the end, which must stay false.
    EXPECT_FALSE(merger.advance());
    return steps;
}

// `count` keys that sort before "k", then "k".
std::vector<std::string> k_at(size_t ord) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < ord; ++i) {
        // The keys stay sorted only up to ten of them: "a10" would come before "a2".
        keys.push_back("a" + std::to_string(i));
    }
    keys.push_back("k");
    return keys;
}

TEST(TermMergerTest, YieldsEachKeyOnceWithTheSegmentsHoldingIt) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> segments;
        std::vector<MergeStep> expected;
    };
    // Keys a0 to a2 are in segments 0 and 2, a3 to a6 in segment 2 alone. Segment 1 is empty but
    // still counts, so the later segment keeps ordinal 2.
    const std::vector<MergeStep> k_in_0_and_2 = [] {
        std::vector<MergeStep> steps;
        for (size_t i = 0; i < 7; ++i) {
            const std::string key = "a" + std::to_string(i);
            std::vector<SegmentTermOrdinal> pairs;
            if (i < 3) {
                pairs.push_back({0, i});
            }
            pairs.push_back({2, i});
            steps.emplace_back(key, pairs);
        }
        steps.emplace_back("k", std::vector<SegmentTermOrdinal>{{0, 3}, {2, 7}});
        return steps;
    }();
    const Case cases[] = {
        {"no segment", {}, {}},
        {"one empty segment", {{}}, {}},
        {"one segment", {{"a", "b"}}, {{"a", {{0, 0}}}, {"b", {{0, 1}}}}},
        {"k with ordinal 3 in segment 0 and 7 in segment 2", {k_at(3), {}, k_at(7)}, k_in_0_and_2},
        {"prefixes first, the empty key before all",
         {{"b"}, {"ab"}, {"a", "b"}, {"", "ab"}},
         {{"", {{3, 0}}}, {"a", {{2, 0}}}, {"ab", {{1, 0}, {3, 1}}}, {"b", {{0, 0}, {2, 1}}}}},
        {"a segment that ends early",
         {{"a"}, {"a", "b", "c"}, {}},
         {{"a", {{0, 0}, {1, 0}}}, {"b", {{1, 1}}}, {"c", {{1, 2}}}}},
    };
    std::mt19937_64 rng(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TermDictionary> dictionaries = dictionaries_of(c.segments, rng);
        TermMerger merger = merger_over(dictionaries);
        EXPECT_EQ(merger.num_segments(), c.segments.size());
        EXPECT_EQ(drain(merger), c.expected);
    }
}

TEST(TermMergerTest, MatchesAMapOfEverySegmentsTerms) {
    std::mt19937_64 rng(21);
    std::vector<std::vector<std::string>> segments(6);
    // std::string compares chars as unsigned bytes, so the map's order is the byte order of the
    // keys for UTF-8 too. Segments are added in turn, which leaves each key's pairs sorted by
    // segment.
    std::map<std::string, std::vector<SegmentTermOrdinal>> model;
    for (size_t s = 0; s < segments.size(); ++s) {
        // Segments of very different sizes, drawing on one small alphabet so keys overlap.
        const size_t wanted = s == 3 ? 0 : 50 << s;
        // The map drops repeated draws and sorts, so the loop runs until the segment has enough
        // distinct keys: 50, 100, 200, 0, 800 and 1600.
        std::map<std::string, int> keys;
        while (keys.size() < wanted) {
            keys[random_key(rng, s % 2 ? KeyKind::Ascii : KeyKind::Utf8)] = 0;
        }
        uint64_t ord = 0;
        for (const auto& [key, unused] : keys) {
            segments[s].push_back(key);
            model[key].push_back({s, ord++});
        }
    }
    const std::vector<TermDictionary> dictionaries = dictionaries_of(segments, rng);
    TermMerger merger = merger_over(dictionaries);
    auto expected = model.begin();
    while (merger.advance()) {
        // Stops at a key too many before expected is read past the end; the check after the loop
        // catches keys that never came.
        ASSERT_NE(expected, model.end());
        ASSERT_EQ(as_string(merger.key()), expected->first);
        ASSERT_EQ(std::vector<SegmentTermOrdinal>(merger.current_pairs().begin(),
                                                  merger.current_pairs().end()),
                  expected->second);
        for (const SegmentTermOrdinal& pair : merger.current_pairs()) {
            // Reaches the same term info by two routes: by ordinal through the merger and by key
            // in the segment's own dictionary.
            EXPECT_EQ(merger.term_info(pair),
                      dictionaries[pair.segment_ord].find(merger.key()).value());
        }
        ++expected;
    }
    EXPECT_EQ(expected, model.end());
}

}  // namespace
}  // namespace quarrix
