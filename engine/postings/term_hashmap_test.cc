/*
 * Exercises the term table through small counters: `count` adds one to a key's stored u32, and
 * `entries` reads the table back in insertion order as comparable values. The tests cover id
 * assignment, doubling, colliding hashes, the key length limit and refused table sizes, and one
 * pins hash results. `entries` has to read the same value type that `count` writes, because the
 * arena holds plain bytes.
 */
#include "engine/postings/term_hashmap.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/postings/murmurhash2.h"

namespace quarrix {
namespace {

// Counts how often a key was seen; the value is stored in the key arena.
std::optional<UnorderedTermId> count(TermHashMap& map, std::string_view key) {
    // The result is the term's id; the count itself is seen only through `entries`.
    return map.mutate_or_create<uint32_t>(
        as_bytes(key), [](std::optional<uint32_t> seen) { return seen ? *seen + 1 : 1; });
}

struct Seen {
    std::string key;
    uint32_t times;
    UnorderedTermId id;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> entries(const TermHashMap& map) {
    std::vector<Seen> out;
    for (const TermHashMap::Entry entry : map) {
        out.push_back({std::string(entry.key.begin(), entry.key.end()),
                       map.read_value<uint32_t>(entry.value_addr), entry.term_id});
    }
    return out;
}

TEST(MurmurHash2Test, KnownVectors) {
    EXPECT_EQ(murmurhash2(as_bytes("hello"), 0), 0xE56129CBu);
    EXPECT_EQ(murmurhash2(as_bytes("abcd")), 0x9A4A761Au);
    EXPECT_EQ(murmurhash2(as_bytes("")), 0xD883A4E0u);
}

TEST(TermHashMapTest, IdsFollowFirstInsertion) {
    TermHashMap map(1024);
    EXPECT_EQ(count(map, "b"), 0u);
    EXPECT_EQ(count(map, "a"), 1u);
    EXPECT_EQ(count(map, "b"), 0u);
    // An empty key is a term like the others: a zero length followed directly by the value.
    EXPECT_EQ(count(map, ""), 2u);
    EXPECT_EQ(map.len(), 3u);
    EXPECT_EQ(entries(map), (std::vector<Seen>{{"b", 2, 0}, {"a", 1, 1}, {"", 1, 2}}));
}

TEST(TermHashMapTest, DoublesWhenAThirdFullAndKeepsIdsAndOrder) {
    TermHashMap map(1024);
    std::vector<Seen> expected;
    for (uint32_t i = 0; i < 342; ++i) {
        const std::string key = "term" + std::to_string(i * 7919);
        count(map, key);
        expected.push_back({key, 1, i});
    }
    // 342 terms are in, but the check runs before each insertion: at 341 the table held.
    EXPECT_EQ(map.capacity(), 1024u);
    // Already present, yet it triggers the doubling: the check precedes the lookup, and 3 · 342 =
    // 1026 exceeds 1024.
    count(map, "term0");
    EXPECT_EQ(map.capacity(), 2048u);
    expected[0].times = 2;
    EXPECT_EQ(entries(map), expected);

    // Every key is found again after the move, with its old id.
    for (uint32_t i = 0; i < 342; ++i) {
        ASSERT_EQ(count(map, expected[i].key), i);
    }
    EXPECT_EQ(map.len(), 342u);
}

TEST(TermHashMapTest, KeysWithTheSameHashStayApart) {
    // Pairs found by search: equal MurmurHash2 values, equal and different lengths.
    const std::pair<std::string, std::string> pairs[] = {{"t243998", "t643222"},
                                                         {"t5189", "t456264"}};
    // The first pair has equal lengths, so the key bytes must tell its terms apart; in the second
    // pair the lengths 5 and 7 do.
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first);
        ASSERT_EQ(murmurhash2(as_bytes(first)), murmurhash2(as_bytes(second)));
        TermHashMap map(1024);
        EXPECT_EQ(count(map, first), 0u);
        EXPECT_EQ(count(map, second), 1u);
        // Reaching `second` again means probing past the bucket of `first`, which has the same
        // start.
        EXPECT_EQ(count(map, second), 1u);
        EXPECT_EQ(entries(map), (std::vector<Seen>{{first, 1, 0}, {second, 2, 1}}));
    }
}

TEST(TermHashMapTest, KeysAbove65535BytesAreRefusedWithAWarning) {
    ScopedLogCapture capture;
    TermHashMap map(1024);
    const std::string longest(65535, 'x');
    // 65536 needs 17 bits, so its low 16 bits would record a length of 0.
    const std::string too_long(65536, 'x');
    bool updater_called = false;
    const auto refused = map.mutate_or_create<uint32_t>(as_bytes(too_long), [&](auto) {
        updater_called = true;
        return uint32_t{1};
    });
    EXPECT_FALSE(refused.has_value());
    EXPECT_FALSE(updater_called);
    EXPECT_TRUE(map.is_empty());
    EXPECT_TRUE(capture.sink().contains(
        Level::Warn,
        "A token exceeding MAX_TOKEN_LEN (65536>65535) was dropped. Search for MAX_TOKEN_LEN in "
        "the documentation for more information."));

    // Id 0 shows that the refused key used up none.
    EXPECT_EQ(count(map, longest), 0u);
    EXPECT_EQ(count(map, longest), 0u);
    ASSERT_EQ(entries(map).size(), 1u);
    EXPECT_EQ(entries(map)[0].key, longest);
    EXPECT_EQ(entries(map)[0].times, 2u);
}

TEST(TermHashMapTest, TableSizeMustBeAPowerOfTwo) {
    EXPECT_THROW(TermHashMap(0), Panic);
    // Mask 999 has zero bits among its low ten, so some of the 1000 buckets could not be reached.
    EXPECT_THROW(TermHashMap(1000), Panic);
}

}  // namespace
}  // namespace quarrix
