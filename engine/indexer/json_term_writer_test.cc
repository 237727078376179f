/*
 * Compares the raw bytes of the term buffer with terms spelled out by hand. One test runs each
 * kind of 8-byte value under a single key, the other follows the path through pushes, pops and
 * pops past the root. The writer changes `term` in place, so the tests read it directly after each
 * step.
 */
#include "engine/indexer/json_term_writer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/debug_fmt.h"

namespace quarrix {
namespace {

using ByteVec = std::vector<uint8_t>;

// Field 3's head with the JSON type code, then `rest`.
ByteVec json_term(const ByteVec& rest) {
    // The field id takes four bytes, most significant first.
    ByteVec bytes = {0, 0, 0, 3, 'j'};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

ByteVec bytes_of(const Term& term) {
    return ByteVec(term.as_slice().begin(), term.as_slice().end());
}

TEST(JsonTermWriter, FastValuesCarryTheirTypeCodeAndOrderedBytes) {
    struct Case {
        std::string name;
        void (*set)(JsonTermWriter&);
        ByteVec value;
    };
    // A negative double has all its bits inverted, not just the sign: -1.5 is 0xBFF8… and becomes
    // 0x4007FF…, which sorts below the 0xBFF8… of 1.5.
    const Case cases[] = {
        {"u64 1",
         [](JsonTermWriter& w) { w.set_fast_value(uint64_t{1}); },
         {'u', 0, 0, 0, 0, 0, 0, 0, 1}},
        {"i64 -1",
         [](JsonTermWriter& w) { w.set_fast_value(int64_t{-1}); },
         {'i', 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"f64 1.5",
         [](JsonTermWriter& w) { w.set_fast_value(1.5); },
         {'f', 0xBF, 0xF8, 0, 0, 0, 0, 0, 0}},
        {"f64 -1.5",
         [](JsonTermWriter& w) { w.set_fast_value(-1.5); },
         {'f', 0x40, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"date",
         [](JsonTermWriter& w) { w.set_fast_value(*parse_rfc3339("2022-01-01T00:00:00Z")); },
         {'d', 0x80, 0, 0, 0, 0x61, 0xCF, 0x99, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with text after the head, which wrap() must cut off.
        Term term = Term::from_field_text(Field(3), "leftover");
        JsonTermWriter writer = JsonTermWriter::wrap(term);
        writer.push_path_segment("a");
        c.set(writer);
        ByteVec expected = {'a', JSON_END_OF_PATH};
        expected.insert(expected.end(), c.value.begin(), c.value.end());
        EXPECT_EQ(bytes_of(term), json_term(expected)) << debug_bytes(term.as_slice());
    }
}

TEST(JsonTermWriter, PathsFollowPushesAndPops) {
    // Made with the string type code, so the expected `j` also shows that wrap() replaces it.
    Term term = Term::with_type_and_field(Type::Str, Field(3));
    JsonTermWriter writer = JsonTermWriter::wrap(term);
    writer.push_path_segment("a");
    // A value under a turns a's separator into the end of path...
    writer.set_fast_value(uint64_t{7});
    writer.push_path_segment("b");
    writer.close_path_and_set_type(Type::Str);
    // ...which the next key below a must turn back.
    EXPECT_EQ(bytes_of(term), json_term({'a', 0x01, 'b', 0x00, 's'}));

    // Two pops leave both `b` and `a`, so `c` is a top-level key.
    writer.pop_path_segment();
    writer.pop_path_segment();
    writer.push_path_segment("c");
    writer.close_path_and_set_type(Type::Bytes);
    EXPECT_EQ(bytes_of(term), json_term({'c', 0x00, 'b'}));

    // Popping past the root keeps the head whole.
    writer.pop_path_segment();
    // The first pop already reached the root; this one has no key left to remove.
    writer.pop_path_segment();
    EXPECT_EQ(bytes_of(term), json_term({}));
    // With no key there is no separator to turn into an end of path, so the code follows `j`
    // directly.
    writer.close_path_and_set_type(Type::U64);
    EXPECT_EQ(bytes_of(term), json_term({'u'}));
}

}  // namespace
}  // namespace quarrix
