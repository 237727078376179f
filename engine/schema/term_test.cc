/*
 * Pins down the byte layout of a term and what follows from it. Hand-written byte strings fix the
 * encoding; the tests after that rely on it, since comparing terms has to give value order, the
 * number mappings have to invert and the setters have to leave the header alone. The later tests
 * go from bytes back to field, type, value and debug text. A panic surfaces as an exception here,
 * so misuse is checked by catching it.
 */
#include "engine/schema/term.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/schema/facet.h"
#include "engine/schema/numeric_mapping.h"

namespace quarrix {
namespace {

using ByteVec = std::vector<uint8_t>;

// Both as_slice calls view the same buffer, so their iterators form one valid range; the copy
// gives gtest a type it can compare and print.
ByteVec bytes_of(const Term& term) {
    return ByteVec(term.as_slice().begin(), term.as_slice().end());
}

DateTime date(std::string_view text) {
    return parse_rfc3339(text).value();
}

TEST(TermTest, BuildsTheSortableByteForm) {
    // The numbers show the mappings. For i64 the sign bit is flipped: -1 is all ones and becomes
    // 7F FF .. FF. A double with a clear sign bit gets it set, so 1.0 goes from 3FF0.. to BFF0..;
    // a negative one has all its bits inverted, so -1.0 goes from BFF0.. to 400FFF... A date is
    // its seconds as an i64: 2022-01-01 is 1640995200, or 61CF9980, under a leading 80.
    const std::pair<Term, ByteVec> cases[] = {
        {Term::from_field_u64(Field(3), 1000), {0, 0, 0, 3, 0x75, 0, 0, 0, 0, 0, 0, 0x03, 0xE8}},
        {Term::from_field_text(Field(1), "hello"),
         {0, 0, 0, 1, 0x73, 0x68, 0x65, 0x6C, 0x6C, 0x6F}},
        {Term::from_field_text(Field(1), ""), {0, 0, 0, 1, 0x73}},
        {Term::from_field_i64(Field(0), -1),
         {0, 0, 0, 0, 0x69, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {Term::from_field_f64(Field(0), -1.0),
         {0, 0, 0, 0, 0x66, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {Term::from_field_f64(Field(0), 1.0), {0, 0, 0, 0, 0x66, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        // The fraction of a second is dropped.
        {Term::from_field_date(Field(0), date("1970-01-01T00:00:00.900Z")),
         {0, 0, 0, 0, 0x64, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {Term::from_field_date(Field(2), date("2022-01-01T00:00:00Z")),
         {0, 0, 0, 2, 0x64, 0x80, 0, 0, 0, 0x61, 0xCF, 0x99, 0x80}},
        {Term::from_field_bytes(Field(0x01020304), ByteVec{0, 0xFF}), {1, 2, 3, 4, 0x62, 0, 0xFF}},
        {Term::create_bytes_term(Type::Facet, Field(5), Facet::from_text("/a/b")->encoded_bytes()),
         {0, 0, 0, 5, 0x68, 'a', 0, 'b'}},
    };
    for (const auto& [term, bytes] : cases) {
        SCOPED_TRACE(term.debug());
        EXPECT_EQ(bytes_of(term), bytes);
    }
    // Two instants within the same second give one term, so a lookup by term cannot tell them
    // apart.
    EXPECT_EQ(Term::from_field_date(Field(0), date("1970-01-01T00:00:00.900Z")),
              Term::from_field_date(Field(0), date("1970-01-01T00:00:00Z")));
}

TEST(TermTest, NumericTermsSortInValueOrder) {
    const int64_t signed_values[] = {std::numeric_limits<int64_t>::min(), -1000, -1, 0, 1,
                                     std::numeric_limits<int64_t>::max()};
    // The two zeros are equal as doubles but not as terms: -0.0 lands exactly one below 0.0, and
    // the strict comparison further down depends on that gap.
    const double float_values[] = {-std::numeric_limits<double>::infinity(),
                                   -1e300,
                                   -1.0,
                                   -0.0,
                                   0.0,
                                   std::numeric_limits<double>::denorm_min(),
                                   1.0,
                                   1e300,
                                   std::numeric_limits<double>::infinity()};
    // The second date is -1 seconds, which sorts before 1970 only because the sign bit is flipped:
    // 7FFF..FF against 8000..00.
    const char* date_values[] = {"0001-01-01T00:00:00Z", "1969-12-31T23:59:59Z",
                                 "1970-01-01T00:00:00Z", "2022-01-01T00:00:00Z"};
    std::vector<Term> ordered[3];
    for (const int64_t v : signed_values) {
        ordered[0].push_back(Term::from_field_i64(Field(0), v));
    }
    for (const double v : float_values) {
        ordered[1].push_back(Term::from_field_f64(Field(0), v));
    }
    for (const char* v : date_values) {
        ordered[2].push_back(Term::from_field_date(Field(0), date(v)));
    }
    for (const std::vector<Term>& terms : ordered) {
        SCOPED_TRACE(terms.front().debug());
        // Comparing neighbours is enough because byte order is transitive; starting at 1 keeps i -
        // 1 in range.
        for (size_t i = 1; i < terms.size(); ++i) {
            EXPECT_LT(terms[i - 1], terms[i]) << terms[i].debug();
        }
    }
    // The field comes first: a smaller field sorts first whatever its value.
    EXPECT_LT(Term::from_field_u64(Field(1), 99), Term::from_field_u64(Field(2), 0));
}

TEST(TermTest, MappingsInvertAndMatchTheirExamples) {
    EXPECT_EQ(f64_to_u64(0.0), 0x8000000000000000u);
    EXPECT_EQ(f64_to_u64(-0.0), 0x7FFFFFFFFFFFFFFFu);
    EXPECT_EQ(i64_to_u64(std::numeric_limits<int64_t>::min()), 0u);
    for (const double v : {-2.5, -0.0, 0.0, 3.75, std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(v);
        // The bits are compared, not the doubles: -0.0 == 0.0 holds, so a lost sign would
        // otherwise go unnoticed.
        EXPECT_EQ(std::bit_cast<uint64_t>(u64_to_f64(f64_to_u64(v))), std::bit_cast<uint64_t>(v));
    }
    // The braced int64_t elements give the list a single type, without which it would not compile.
    for (const int64_t v : {std::numeric_limits<int64_t>::min(), int64_t{-7}, int64_t{42}}) {
        EXPECT_EQ(u64_to_i64(i64_to_u64(v)), v);
    }
}

TEST(TermTest, SettersReplaceOnlyTheValue) {
    Term buffer = Term::with_type_and_field(Type::U64, Field(7));
    ASSERT_EQ(buffer.len(), 5u);
    buffer.set_u64(0x0102030405060708);
    EXPECT_EQ(bytes_of(buffer), (ByteVec{0, 0, 0, 7, 0x75, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Setting a second value overwrites the first in place, so one buffer can serve many terms and
    // stays at 13 bytes.
    buffer.set_u64(9);
    EXPECT_EQ(bytes_of(buffer), (ByteVec{0, 0, 0, 7, 0x75, 0, 0, 0, 0, 0, 0, 0, 9}));

    // A longer buffer is cut to 13 bytes; the header stays whatever it holds.
    Term text = Term::from_field_text(Field(1), "a longer text");
    // The 13 characters make an 18-byte buffer, which shrinks to 13. The type code stays 's'
    // although a number now follows it: a setter does not check the type, so the caller has to
    // keep the two in step.
    text.set_i64(0);
    EXPECT_EQ(bytes_of(text), (ByteVec{0, 0, 0, 1, 0x73, 0x80, 0, 0, 0, 0, 0, 0, 0}));

    text.set_text("xy");
    EXPECT_EQ(bytes_of(text), (ByteVec{0, 0, 0, 1, 0x73, 'x', 'y'}));
    // Changing the header also drops the old value "xy", which would have no meaning under the new
    // type.
    text.set_field_and_type(Field(2), Type::Bytes);
    EXPECT_EQ(bytes_of(text), (ByteVec{0, 0, 0, 2, 0x62}));
    // Four bytes would cut into the five-byte header, so this panics instead of shortening the
    // term.
    EXPECT_THROW(text.truncate(4), Panic);
}

TEST(TermTest, ReplacingASuffixIsTruncatingThenAppending) {
    // `keep` counts from the start of the buffer, header included. The term for "ax" has 7 bytes,
    // so keeping 5 drops both letters, 6 keeps 'a', and 9 is lowered to 7.
    struct Case {
        size_t keep;
        std::string tail;
        ByteVec expected;
    };
    const Case cases[] = {
        {5, "b", {0, 0, 0, 1, 0x73, 'b'}},
        {6, "yz", {0, 0, 0, 1, 0x73, 'a', 'y', 'z'}},
        {7, "", {0, 0, 0, 1, 0x73, 'a', 'x'}},
        // Beyond the end nothing is cut: the bytes go after what is there.
        {9, "!", {0, 0, 0, 1, 0x73, 'a', 'x', '!'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        Term term = Term::from_field_text(Field(1), "ax");
        term.replace_suffix(c.keep, as_bytes(c.tail));
        EXPECT_EQ(bytes_of(term), c.expected);
    }
    Term term = Term::from_field_text(Field(1), "ax");
    // A length below the header takes the branch through truncate, which throws before any byte is
    // appended.
    EXPECT_THROW(term.replace_suffix(4, as_bytes(std::string_view("b"))), Panic);
}

TEST(TermTest, AnswersItsFieldTypeAndValue) {
    // The id 258 is 01 02 in its low two bytes, so decoding them in the wrong order would give
    // another field.
    const Term term = Term::from_field_f64(Field(258), -2.5);
    EXPECT_EQ(term.field(), Field(258));
    EXPECT_EQ(term.type(), Type::F64);
    EXPECT_EQ(term.value_bytes().size(), 8u);
    EXPECT_EQ(term.as_f64(), -2.5);
    // Eight value bytes are there, but the type code says F64, and the accessor goes by the code
    // as well as the length.
    EXPECT_EQ(term.as_u64(), std::nullopt);
    EXPECT_EQ(Term::from_field_i64(Field(0), -5).as_i64(), -5);
    EXPECT_EQ(Term::from_field_date(Field(0), date("2022-01-01T00:00:00Z")).as_date(),
              date("2022-01-01T00:00:00Z"));
    EXPECT_EQ(Term::from_field_text(Field(0), "héllo").as_str(), "héllo");

    // wrap accepts an unknown type code; the panic comes only when type() is asked to decode it.
    const Term bad = Term::wrap({0, 0, 0, 1, 'x', 1});
    try {
        (void)bad.type();
        FAIL() << "no panic";
    } catch (const Panic& panic) {
        EXPECT_EQ(panic.message(), "The term has an invalid type code");
    }
}

TEST(TermTest, DebugFormShowsTheDecodedValue) {
    Term json = Term::with_type_and_field(Type::Json, Field(4));
    // The length 10 is given because the bytes contain a zero, at which a plain C string would
    // end. The literal is split after \x01 because the 'b' would otherwise be taken as another hex
    // digit of the escape.
    json.append_bytes(
        as_bytes(std::string_view("a\x01"
                                  "b\x00"
                                  "shello",
                                  10)));
    Term json_number = Term::with_type_and_field(Type::Json, Field(4));
    json_number.append_bytes(as_bytes(std::string_view("a\x00u", 3)));
    // The temporary term lives until the end of this statement, long enough for its eight value
    // bytes to be copied.
    json_number.append_bytes(Term::from_field_u64(Field(0), 1).value_bytes());

    // A value that does not decode leaves its place empty instead of failing: a lone C3 is not
    // UTF-8, and a U64 needs eight bytes, not one. The same C3 under Type::Bytes is printed as a
    // number.
    const std::pair<Term, std::string> cases[] = {
        {Term::from_field_u64(Field(3), 1000), "Term(type=U64, field=3, 1000)"},
        {Term::from_field_i64(Field(3), -4), "Term(type=I64, field=3, -4)"},
        {Term::from_field_f64(Field(3), 1.0), "Term(type=F64, field=3, 1.0)"},
        {Term::from_field_text(Field(1), "he\"y"), "Term(type=Str, field=1, \"he\\\"y\")"},
        {Term::from_field_bytes(Field(1), ByteVec{0xC3}), "Term(type=Bytes, field=1, [195])"},
        {Term::create_bytes_term(Type::Str, Field(1), ByteVec{0xC3}), "Term(type=Str, field=1, )"},
        {Term::create_bytes_term(Type::U64, Field(1), ByteVec{1}), "Term(type=U64, field=1, )"},
        {Term::from_field_date(Field(0), date("2022-01-01T00:00:00Z")),
         "Term(type=Date, field=0, 2022-01-01T00:00:00Z)"},
        {Term::create_bytes_term(Type::Facet, Field(2), Facet::from_text("/a/b")->encoded_bytes()),
         "Term(type=Facet, field=2, \"/a/b\")"},
        {json, "Term(type=Json, field=4, path=a.b, vtype=Str, \"hello\")"},
        {json_number, "Term(type=Json, field=4, path=a, vtype=U64, 1)"},
    };
    for (const auto& [term, text] : cases) {
        EXPECT_EQ(term.debug(), text);
    }
}

}  // namespace
}  // namespace quarrix
