/*
 * Checks which keys FST streams yield under bounds and automata, and how a bound compares keys.
 * The stream tests build a small FST, and the table-driven ones turn each case's bounds into a
 * stream through `bounded`, collect it and compare the result. Two small automata steer the walk:
 * one accepts keys by prefix, the other gives up after one byte and counts its calls. Each
 * automaton is a named local declared before its stream, because the stream keeps only a pointer
 * to it.
 */
#include "engine/fst/stream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fst/automaton.h"
#include "engine/fst/fst_testing.h"

namespace quarrix::fst {
namespace {

using fixtures::build_fst;
using fixtures::collect;
using fixtures::KeyValues;

// An unset field leaves its side unbounded, which differs from an empty string: `.gt = ""` still
// shuts out the empty key, and `.le = ""` admits nothing else.
struct Bounds {
    std::optional<std::string> ge = std::nullopt;
    std::optional<std::string> gt = std::nullopt;
    std::optional<std::string> le = std::nullopt;
    std::optional<std::string> lt = std::nullopt;
};

// The setters replace rather than combine, so a case that set both `ge` and `gt` would keep only
// `gt`, and likewise `lt` over `le`. The bound copies the key bytes, so the stream does not depend
// on the strings in `bounds`.
template <class A>
Stream<A> bounded(StreamBuilder<A> builder, const Bounds& bounds) {
    if (bounds.ge) {
        builder.ge(as_bytes(*bounds.ge));
    }
    if (bounds.gt) {
        builder.gt(as_bytes(*bounds.gt));
    }
    if (bounds.le) {
        builder.le(as_bytes(*bounds.le));
    }
    if (bounds.lt) {
        builder.lt(as_bytes(*bounds.lt));
    }
    return builder.into_stream();
}

std::vector<std::string> keys_of(const KeyValues& pairs) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : pairs) {
        keys.push_back(key);
    }
    return keys;
}

TEST(FstStreamTest, HonoursEveryKindOfBound) {
    // `b` is both a key and the prefix of `ba`, so a bound can end on a node that is final and
    // also has transitions.
    const raw::Fst fst = build_fst({{"a", 0}, {"b", 1}, {"ba", 2}, {"c", 3}});
    struct Case {
        const char* name;
        Bounds bounds;
        std::vector<std::string> expected;
    };
    // The lower bounds reach each way a seek can end. For `ge b` the path exists and its last
    // transition is taken again, so `b` comes out; for `gt b` the walk starts below that node, at
    // `ba`. For `ge bb` the node of `b` has no transition on or after `b`, so its frame is already
    // done and the walk backs up to `c`.
    const Case cases[] = {
        {"unbounded", {}, {"a", "b", "ba", "c"}},
        {"ge b", {.ge = "b"}, {"b", "ba", "c"}},
        {"gt b", {.gt = "b"}, {"ba", "c"}},
        {"ge bb, no such path", {.ge = "bb"}, {"c"}},
        {"gt bb", {.gt = "bb"}, {"c"}},
        {"ge 0, before every key", {.ge = "0"}, {"a", "b", "ba", "c"}},
        {"ge d, after every key", {.ge = "d"}, {}},
        {"gt c", {.gt = "c"}, {}},
        {"gt empty", {.gt = ""}, {"a", "b", "ba", "c"}},
        {"lt c", {.lt = "c"}, {"a", "b", "ba"}},
        {"le ba", {.le = "ba"}, {"a", "b", "ba"}},
        {"lt ba", {.lt = "ba"}, {"a", "b"}},
        {"le bb, no such key", {.le = "bb"}, {"a", "b", "ba"}},
        {"le empty", {.le = ""}, {}},
        {"ge b, le b", {.ge = "b", .le = "b"}, {"b"}},
        {"gt a, lt c", {.gt = "a", .lt = "c"}, {"b", "ba"}},
        {"ge a, lt a", {.ge = "a", .lt = "a"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream<> stream = bounded(range(fst), c.bounds);
        EXPECT_EQ(keys_of(collect(stream)), c.expected);
        // A finished stream stays finished.
        EXPECT_EQ(stream.next(), std::nullopt);
    }
}

TEST(FstStreamTest, YieldsTheEmptyKeyFirstUnlessALowerBoundExcludesIt) {
    // The empty key has no transition leading to it, so the stream handles it apart from the walk;
    // the pairs are compared here to check its output, 5, as well.
    const raw::Fst fst = build_fst({{"", 5}, {"a", 1}, {"b", 2}});
    struct Case {
        const char* name;
        Bounds bounds;
        KeyValues expected;
    };
    const Case cases[] = {
        {"unbounded", {}, {{"", 5}, {"a", 1}, {"b", 2}}},
        {"ge empty", {.ge = ""}, {{"", 5}, {"a", 1}, {"b", 2}}},
        {"gt empty", {.gt = ""}, {{"a", 1}, {"b", 2}}},
        {"ge a", {.ge = "a"}, {{"a", 1}, {"b", 2}}},
        {"le empty", {.le = ""}, {{"", 5}}},
        {"lt empty", {.lt = ""}, {}},
        {"lt a", {.lt = "a"}, {{"", 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream<> stream = bounded(range(fst), c.bounds);
        EXPECT_EQ(collect(stream), c.expected);
    }

    // An output of 0 must still count as a present key, unlike the FST without keys below, which
    // yields nothing.
    const raw::Fst only_empty = build_fst({{"", 0}});
    Stream<> stream = range(only_empty).into_stream();
    EXPECT_EQ(collect(stream), (KeyValues{{"", 0}}));
    const raw::Fst no_keys = build_fst({});
    Stream<> nothing = range(no_keys).into_stream();
    EXPECT_EQ(collect(nothing), KeyValues{});
}

// Accepts the keys that start with a prefix; a 32-bit state like the fuzzy automaton's:
// the number of prefix bytes matched, or DEAD.
struct PrefixAutomaton {
    using State = uint32_t;
    // No prefix length in use comes near this value, so it cannot be confused with a count of
    // matched bytes.
    static constexpr State DEAD = UINT32_MAX;

    std::string prefix;

    State start() const { return 0; }
    State accept(State state, uint8_t byte) const {
        // A full match stays matched whatever follows, and this test also keeps `prefix[state]`
        // within the string. With an empty prefix the start state is already a full match, so
        // every key is accepted.
        if (state == DEAD || state == prefix.size()) {
            return state;
        }
        // The cast matters where `char` is signed: a prefix byte of 0x80 or more would otherwise
        // compare as negative and never equal `byte`. For the prefix `ab`, the key `abc` goes
        // through states 1, 2, 2, while `ac` goes through 1 and then DEAD.
        return static_cast<uint8_t>(prefix[state]) == byte ? state + 1 : DEAD;
    }
    bool is_match(State state) const { return state == prefix.size(); }
    bool can_match(State state) const { return state != DEAD; }
};
static_assert(Automaton<PrefixAutomaton>);

TEST(FstStreamTest, AnAutomatonFiltersKeysWithinTheBounds) {
    const raw::Fst fst =
        build_fst({{"a", 0}, {"ab", 1}, {"abc", 2}, {"abd", 3}, {"ac", 4}, {"b", 5}, {"bab", 6}});
    struct Case {
        const char* name;
        std::string prefix;
        Bounds bounds;
        std::vector<std::string> expected;
    };
    // With `gt ab` the seek itself must feed `a` and `b` to the automaton; otherwise the walk
    // would resume in state 0 and lose `abc` and `abd`.
    const Case cases[] = {
        {"prefix ab", "ab", {}, {"ab", "abc", "abd"}},
        {"prefix ab, gt ab", "ab", {.gt = "ab"}, {"abc", "abd"}},
        {"prefix ab, lt abd", "ab", {.lt = "abd"}, {"ab", "abc"}},
        {"prefix b", "b", {}, {"b", "bab"}},
        {"empty prefix", "", {.ge = "ac"}, {"ac", "b", "bab"}},
        {"no key has it", "x", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrefixAutomaton automaton{c.prefix};
        Stream<PrefixAutomaton> stream = bounded(search(fst, automaton), c.bounds);
        EXPECT_EQ(keys_of(collect(stream)), c.expected);
    }
    // The empty key passes through the automaton's start state too.
    const raw::Fst with_empty = build_fst({{"", 1}, {"x", 2}});
    // The start state 0 is short of the prefix length 1, so the empty key is held back although no
    // bound excludes it.
    const PrefixAutomaton x{"x"};
    Stream<PrefixAutomaton> stream = search(with_empty, x).into_stream();
    EXPECT_EQ(keys_of(collect(stream)), (std::vector<std::string>{"x"}));
}

// Matches nothing and gives up after one byte; counts the transitions it is shown.
struct FirstByteOnly {
    using State = uint32_t;
    // A pointer, because `accept` is const; the counter must outlive the walk.
    int* accepts;

    State start() const { return 0; }
    State accept(State state, uint8_t) const {
        ++*accepts;
        return state + 1;
    }
    bool is_match(State) const { return false; }
    bool can_match(State state) const { return state == 0; }
};

TEST(FstStreamTest, PrunesEveryBranchTheAutomatonCannotMatch) {
    // `aaaa` and `abcd` share the root's first transition, as `b` and `bcde` share the second, so
    // five keys cost three calls. A higher count would mean that a transition was shown twice or
    // that the walk went below a refused state.
    const raw::Fst fst = build_fst({{"aaaa", 0}, {"abcd", 1}, {"b", 2}, {"bcde", 3}, {"c", 4}});
    int accepts = 0;
    const FirstByteOnly automaton{&accepts};
    Stream<FirstByteOnly> stream = search(fst, automaton).into_stream();
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_EQ(accepts, 3);  // a, b and c, the root's transitions
}

TEST(FstBoundTest, ComparesBytewiseWithPrefixesFirst) {
    // As a signed `char` this byte would be negative and sort before `b`; the cases below need it
    // to sort after `z`.
    const std::string high("\xFF", 1);
    struct Case {
        raw::Bound bound;
        std::string key;
        bool exceeded;
        bool subceeded;
    };
    // A key equal to the bound is on neither side of an included bound but on both sides of an
    // excluded one.
    const Case cases[] = {
        {raw::Bound::included(as_bytes("b")), "b", false, false},
        {raw::Bound::excluded(as_bytes("b")), "b", true, true},
        {raw::Bound::included(as_bytes("b")), "ba", true, false},
        {raw::Bound::included(as_bytes("b")), "", false, true},
        {raw::Bound::included(as_bytes("b")), high, true, false},
        {raw::Bound::excluded(as_bytes(high)), "z", false, true},
        {raw::Bound::unbounded(), "b", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.key));
        EXPECT_EQ(c.bound.exceeded_by(as_bytes(c.key)), c.exceeded);
        EXPECT_EQ(c.bound.subceeded_by(as_bytes(c.key)), c.subceeded);
    }
}

}  // namespace
}  // namespace quarrix::fst
