/*
 * Checks range_docs against a model that knows nothing of bytes: each field kind lists its values
 * in increasing order, and a document is expected when the rank of one of its values lies within
 * the bounds' ranks. The same ranks give both the documents written to the segment and the bounds
 * passed to range_docs, so a difference points to term order or bound handling. A second test
 * covers the value type check and its message.
 */
#include "engine/query/range_docs.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/datetime.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/segment_testing.h"

namespace quarrix {
namespace {

using namespace segment_testing;

// Each list in kinds() must hold this many values, since ranks are drawn below it and index the
// lists unchecked.
constexpr size_t DOMAIN_SIZE = 7;

// One field kind: its values by rank, so a range over ranks is the model of a range over
// values, and term byte order must follow value order for the two to agree.
struct Kind {
    std::string name;
    std::function<Value(size_t)> value;
    std::function<Term(Field, size_t)> term;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = [] {
        // Increasing in UTF-8 byte order: a prefix comes before its extensions, and é (first byte
        // C3) and 中 (first byte E4) come after the ASCII letters.
        const std::vector<std::string> texts = {"a", "ab", "abc", "b", "ba", "é", "中"};
        // 255 and 256 sit on a byte edge: written low byte first, 256 (00 01) would sort before
        // 255 (FF 00), so the pair catches a wrong byte order.
        const std::vector<uint64_t> u64s = {0, 1, 2, 255, 256, 1ULL << 63, UINT64_MAX};
        // In plain two's complement bytes, high byte first, -1 (all FF) would sort after 1, so the
        // terms need an encoding that keeps the order across the sign.
        const std::vector<int64_t> i64s = {INT64_MIN, -256, -1, 0, 1, 255, INT64_MAX};
        const double inf = std::numeric_limits<double>::infinity();
        // Raw IEEE bits would put the negatives after the positives and in reverse order; the
        // infinities are ordinary values at the two ends.
        const std::vector<double> f64s = {-inf, -1e300, -2.5, 0.0, 0.25, 1.5, inf};
        // Seconds from the Unix epoch, some before it and the last above the signed 32-bit limit
        // of 2147483647.
        const std::vector<int64_t> secs = {-86400, -1, 0, 1, 59, 1'600'000'000, 4'000'000'000};
        // Captures secs by copy, and is itself copied into the lambdas below, because they outlive
        // this initializer.
        auto date = [secs](size_t i) { return *datetime_from_timestamp_secs(secs[i]); };
        return std::vector<Kind>{
            {"text", [=](size_t i) { return Value::str(texts[i]); },
             [=](Field f, size_t i) { return Term::from_field_text(f, texts[i]); }},
            {"u64", [=](size_t i) { return Value::u64(u64s[i]); },
             [=](Field f, size_t i) { return Term::from_field_u64(f, u64s[i]); }},
            {"i64", [=](size_t i) { return Value::i64(i64s[i]); },
             [=](Field f, size_t i) { return Term::from_field_i64(f, i64s[i]); }},
            {"f64", [=](size_t i) { return Value::f64(f64s[i]); },
             [=](Field f, size_t i) { return Term::from_field_f64(f, f64s[i]); }},
            {"date", [=](size_t i) { return Value::date(date(i)); },
             [=](Field f, size_t i) { return Term::from_field_date(f, date(i)); }},
        };
    }();
    return all;
}

struct RangeSchema {
    Schema schema;
    // The ids must follow the order in which make_schema adds the fields and kinds() lists them:
    // the test turns a kind's index straight into a Field.
    Field text{0}, u64{1}, i64{2}, f64{3}, date{4};
};

RangeSchema make_schema() {
    SchemaBuilder builder;
    builder.add_text_field("text",
                           TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "raw"}});
    // range_docs reads only the inverted index, so the numeric and date fields must be indexed
    // too.
    const NumericOptions indexed{.indexed = true};
    builder.add_field(FieldEntry::new_u64("u64", indexed));
    builder.add_field(FieldEntry::new_i64("i64", indexed));
    builder.add_field(FieldEntry::new_f64("f64", indexed));
    builder.add_field(FieldEntry::new_date("date", indexed));
    return RangeSchema{std::move(builder).build()};
}

// A bound over ranks, and the same bound over a kind's term bytes.
struct RankBound {
    RangeBound::Kind kind;
    size_t rank;
};

// Lower Excluded 2 with upper Included 4 lets ranks 3 and 4 pass; Excluded 3 with Included 3 lets
// none. The rank of an unbounded side is ignored.
bool within(size_t rank, const RankBound& lower, const RankBound& upper) {
    const bool above =
        lower.kind == RangeBound::Kind::Unbounded ||
        (lower.kind == RangeBound::Kind::Included ? rank >= lower.rank : rank > lower.rank);
    const bool below =
        upper.kind == RangeBound::Kind::Unbounded ||
        (upper.kind == RangeBound::Kind::Included ? rank <= upper.rank : rank < upper.rank);
    return above && below;
}

RangeBound term_bound(const Kind& kind, Field field, const RankBound& bound) {
    const Term term = kind.term(field, bound.rank);
    switch (bound.kind) {
        case RangeBound::Kind::Included:
            return RangeBound::included(term.value_bytes());
        case RangeBound::Kind::Excluded:
            return RangeBound::excluded(term.value_bytes());
        case RangeBound::Kind::Unbounded:
            break;
    }
    return RangeBound::unbounded();
}

// Walks the ids upward, so the list compares directly with the expected one, which is built in the
// same order.
std::vector<DocId> docs_of(const BitSet& bits) {
    std::vector<DocId> docs;
    for (DocId doc = 0; doc < bits.max_value(); ++doc) {
        if (bits.contains(doc)) {
            docs.push_back(doc);
        }
    }
    return docs;
}

TEST(RangeDocs, AgreesWithARankModelOnEveryFieldType) {
    // A fixed seed gives the same documents on each run, so a failure can be repeated.
    std::mt19937 rng(107);
    const RangeSchema s = make_schema();
    TestTempFolder folder;
    const Index index = make_index(folder.path(), s.schema);
    // Per document and field, the ranks of its values: none, one or two (repeats included).
    const size_t num_docs = 150;
    std::vector<std::vector<std::vector<size_t>>> ranks(num_docs);
    std::vector<Document> documents;
    for (size_t d = 0; d < num_docs; ++d) {
        Document document;
        ranks[d].resize(kinds().size());
        for (size_t k = 0; k < kinds().size(); ++k) {
            // A document may get no value for a kind, and must then stay out of even a range
            // unbounded on both sides.
            for (size_t n = rng() % 3; n > 0; --n) {
                const size_t rank = rng() % DOMAIN_SIZE;
                ranks[d][k].push_back(rank);
                document.add_field_value(Field(static_cast<uint32_t>(k)), kinds()[k].value(rank));
            }
        }
        documents.push_back(std::move(document));
    }
    // The model takes a document's index in the vector as its DocId, so all of them must go, in
    // order, into this one segment.
    const SegmentReader reader = open_reader(write_segment(index, documents).segment);

    const RangeBound::Kind bound_kinds[] = {RangeBound::Kind::Included, RangeBound::Kind::Excluded,
                                            RangeBound::Kind::Unbounded};
    for (size_t k = 0; k < kinds().size(); ++k) {
        const Field field(static_cast<uint32_t>(k));
        SCOPED_TRACE(kinds()[k].name);
        EXPECT_TRUE(check_range_value_type(
                        s.schema, field, s.schema.get_field_entry(field).field_type().value_type())
                        .has_value());
        // Every pair of bound kinds over every pair of ranks, equal and crossed ones included.
        for (const RangeBound::Kind lower_kind : bound_kinds) {
            for (const RangeBound::Kind upper_kind : bound_kinds) {
                // Nine pairs of kinds and 49 pairs of ranks make 441 ranges per field. With both
                // sides bounded, lower rank 5 and upper rank 2 must give an empty set, not an
                // error.
                for (size_t lo = 0; lo < DOMAIN_SIZE; ++lo) {
                    for (size_t hi = 0; hi < DOMAIN_SIZE; ++hi) {
                        const RankBound lower{lower_kind, lo};
                        const RankBound upper{upper_kind, hi};
                        SCOPED_TRACE(fmt::format("lower {} {} upper {} {}",
                                                 static_cast<int>(lower_kind), lo,
                                                 static_cast<int>(upper_kind), hi));
                        std::vector<DocId> expected;
                        for (DocId d = 0; d < num_docs; ++d) {
                            const auto& values = ranks[d][k];
                            // One value inside the range is enough, and two still list the
                            // document once, as in a bit set.
                            if (std::any_of(values.begin(), values.end(), [&](size_t rank) {
                                    return within(rank, lower, upper);
                                })) {
                                expected.push_back(d);
                            }
                        }
                        const auto docs =
                            range_docs(reader, field, term_bound(kinds()[k], field, lower),
                                       term_bound(kinds()[k], field, upper));
                        // Has to stop the test on failure, since the next lines dereference the
                        // result.
                        ASSERT_TRUE(docs.has_value()) << docs.error().display();
                        // The set spans the whole segment, even when few or no documents match.
                        ASSERT_EQ(docs->max_value(), num_docs);
                        EXPECT_EQ(docs_of(*docs), expected);
                    }
                }
            }
        }
    }
}

// One case sets two integer types against each other, so the check must compare exact types and
// not merely tell numbers from text.
TEST(RangeDocs, ValueTypeMustMatchTheField) {
    const RangeSchema s = make_schema();
    const struct {
        Field field;
        Type expected;
        std::string text;
    } cases[] = {
        {s.text, Type::U64,
         "Create a range query of the type U64, when the field given was of type Str"},
        {s.u64, Type::I64,
         "Create a range query of the type I64, when the field given was of type U64"},
        {s.date, Type::Str,
         "Create a range query of the type Str, when the field given was of type Date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto checked = check_range_value_type(s.schema, c.field, c.expected);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().kind(), QuarrixError::Kind::SchemaError);
        // Searching for the text, not comparing the whole, leaves display() free to put words
        // around it.
        EXPECT_NE(checked.error().display().find(c.text), std::string::npos)
            << checked.error().display();
    }
}

}  // namespace
}  // namespace quarrix
