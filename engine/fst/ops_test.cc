/*
 * Checks the union against hand-written results. Each case gives the pairs of several streams,
 * which are built into real FSTs, merged and drained into owned steps for comparison with the
 * expected list.
 */
#include "engine/fst/ops.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fst/fst_testing.h"

namespace quarrix::fst::raw {
namespace {

using fixtures::build_fst;
using fixtures::KeyValues;

using UnionStep = std::pair<std::string, std::vector<IndexedValue>>;

std::vector<UnionStep> drain(std::vector<KeyValues> streams) {
    std::vector<Fst> fsts;
    for (const KeyValues& pairs : streams) {
        fsts.push_back(build_fst(pairs));
    }
    OpBuilder builder;
    // Runs after all FSTs are built, so the vector no longer grows and moves an Fst that a stream
    // was made from.
    for (const Fst& fst : fsts) {
        builder.push(range(fst).into_stream());
    }
    Union merged = std::move(builder).into_union();
    std::vector<UnionStep> steps;
    while (auto item = merged.next()) {
        std::vector<IndexedValue> outputs(item->second.begin(), item->second.end());
        // Entries for one key arrive by output, with ties in no fixed order, as for "a" with
        // output 0 in two streams; sorting by index makes the comparison stable.
        std::ranges::sort(outputs, [](auto a, auto b) { return a.index < b.index; });
        steps.emplace_back(std::string(item->first.begin(), item->first.end()), outputs);
    }
    // Asks once more after the end, which must stay the end.
    EXPECT_EQ(merged.next(), std::nullopt);
    return steps;
}

TEST(FstUnionTest, YieldsEachKeyOnceWithEveryStreamHoldingIt) {
    struct Case {
        const char* name;
        std::vector<KeyValues> streams;
        std::vector<UnionStep> expected;
    };
    // In "prefixes first", stream 2 yields "a" and must advance to "b" before it can meet stream 0
    // there.
    const Case cases[] = {
        {"no stream", {}, {}},
        {"one empty stream", {{}}, {}},
        {"one stream", {{{"a", 0}, {"b", 1}}}, {{"a", {{0, 0}}}, {"b", {{0, 1}}}}},
        {"key in streams 0 and 2",
         {{{"k", 3}}, {{"j", 0}}, {{"k", 7}}},
         {{"j", {{1, 0}}}, {"k", {{0, 3}, {2, 7}}}}},
        {"prefixes first",
         {{{"b", 0}}, {{"ab", 0}}, {{"a", 0}, {"b", 1}}},
         {{"a", {{2, 0}}}, {"ab", {{1, 0}}}, {"b", {{0, 0}, {2, 1}}}}},
        {"the empty key first",
         {{{"a", 1}}, {{"", 4}, {"a", 2}}},
         {{"", {{1, 4}}}, {"a", {{0, 1}, {1, 2}}}}},
        {"a stream that ends early",
         {{{"a", 0}}, {{"a", 0}, {"b", 1}, {"c", 2}}, {}},
         {{"a", {{0, 0}, {1, 0}}}, {"b", {{1, 1}}}, {"c", {{1, 2}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drain(c.streams), c.expected);
    }
}

}  // namespace
}  // namespace quarrix::fst::raw
