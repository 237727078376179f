/*
 * Tests the in-memory half of the fast-field columns, before a file is written. The tests build
 * writers from the shared test schema, add documents and look directly into the columns, where
 * values are held in their mapped u64 form. The expectations are therefore mapped values as well,
 * and a last test fixes that mapping on its own. Together they hold the writers to one rule: a
 * document either reaches every column or none.
 */
#include "engine/fastfield/fast_fields_writer.h"

#include <chrono>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/fastfield/fast_value.h"
#include "engine/fastfield/fastfield_testing.h"

namespace quarrix {
namespace {

using namespace fastfield_testing;

// Where the zero of i64 and f64 and the epoch land in the mapped form. It is spelled out here and
// does not follow the constant used by the code under test.
constexpr uint64_t MAPPED_ZERO = uint64_t{1} << 63;

std::vector<uint64_t> column(const IntFastFieldWriter& writer) {
    return std::vector<uint64_t>(writer.values().begin(), writer.values().end());
}

std::vector<uint8_t> bytes_of(Bytes bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(FastFieldsWriterTest, EveryFastFieldGetsTheWriterOfItsKind) {
    // The schema is a temporary that is gone after this line. That is fine because from_schema
    // gives the writers a field and a missing value or a flag, not a reference to the schema.
    const FastFieldsWriter writers = FastFieldsWriter::from_schema(test_schema());
    std::vector<uint32_t> single;
    for (const auto& writer : writers.single_value_writers()) {
        single.push_back(writer.field().field_id());
    }
    // The order matters as well as the content: the list follows the field order of the schema,
    // and fields that are not fast do not appear.
    EXPECT_EQ(single, (std::vector<uint32_t>{U64_SINGLE, I64_SINGLE, F64_SINGLE, DATE_SINGLE}));
    ASSERT_EQ(writers.multi_values_writers().size(), 2u);
    EXPECT_EQ(writers.multi_values_writers()[0].field(), Field(I64_MULTI));
    EXPECT_FALSE(writers.multi_values_writers()[0].is_facet());
    EXPECT_EQ(writers.multi_values_writers()[1].field(), Field(FACET));
    EXPECT_TRUE(writers.multi_values_writers()[1].is_facet());
    ASSERT_EQ(writers.bytes_writers().size(), 1u);
    EXPECT_EQ(writers.bytes_writers()[0].field(), Field(BYTES_FAST));
}

TEST(FastFieldsWriterTest, DocumentsFillEveryColumn) {
    FastFieldsWriter writers = FastFieldsWriter::from_schema(test_schema());
    const std::vector<uint8_t> ab{'a', 'b'};
    const std::vector<uint8_t> cd{'c', 'd'};

    // The first document mixes the awkward cases: two values for a single-valued field, a text
    // value between two values of the same multi-valued field, and a string ahead of two bytes
    // values in the bytes field.
    Document first;
    first.add_field_value(Field(U64_SINGLE), Value::u64(7));
    first.add_field_value(Field(U64_SINGLE), Value::u64(9));
    first.add_field_value(Field(I64_MULTI), Value::i64(5));
    first.add_field_value(Field(TEXT), Value::str("between"));
    first.add_field_value(Field(I64_MULTI), Value::i64(3));
    first.add_field_value(Field(BYTES_FAST), Value::str("not bytes"));
    first.add_field_value(Field(BYTES_FAST), Value::bytes(ab));
    first.add_field_value(Field(BYTES_FAST), Value::bytes(cd));
    Document empty;
    Document third;
    third.add_field_value(Field(I64_MULTI), Value::i64(7));
    // The empty document sits between two filled ones, so a writer that failed to record it would
    // show the third document's values at position 1.
    for (const Document* document : {&first, &empty, &third}) {
        ASSERT_TRUE(writers.add_document(*document).has_value());
    }

    // A second value of a single-valued field is ignored; a missing one is 0 for u64 and the
    // mapped zero for the other types.
    EXPECT_EQ(column(*writers.get_field_writer(Field(U64_SINGLE))),
              (std::vector<uint64_t>{7, 0, 0}));
    for (const TestField field : {I64_SINGLE, F64_SINGLE, DATE_SINGLE}) {
        SCOPED_TRACE(field);
        const IntFastFieldWriter& writer = *writers.get_field_writer(Field(field));
        EXPECT_EQ(column(writer), std::vector<uint64_t>(3, MAPPED_ZERO));
        // The statistics are minimum, maximum and count. Missing values take part in them, which
        // is why three documents without a value count as 3.
        EXPECT_EQ(writer.stats(), (FastFieldValueStats{MAPPED_ZERO, MAPPED_ZERO, 3}));
    }
    // The column is 7, 0, 0: the missing zeros pull the minimum down to 0.
    EXPECT_EQ(writers.get_field_writer(Field(U64_SINGLE))->stats(), (FastFieldValueStats{0, 7, 3}));

    const MultiValuedFastFieldWriter& multi = *writers.get_multivalue_writer_mut(Field(I64_MULTI));
    EXPECT_EQ(multi.num_docs(), 3u);
    // The values keep the order of the document, 5 before 3, and are not sorted.
    const std::vector<uint64_t> five_three{i64_to_u64(5), i64_to_u64(3)};
    EXPECT_EQ(std::vector<uint64_t>(multi.get_vals(0).begin(), multi.get_vals(0).end()),
              five_three);
    EXPECT_TRUE(multi.get_vals(1).empty());
    EXPECT_EQ(multi.get_vals(2).size(), 1u);
    // Facet writers open each document and wait for the segment writer's term ids.
    const MultiValuedFastFieldWriter& facet = *writers.get_multivalue_writer_mut(Field(FACET));
    EXPECT_EQ(facet.num_docs(), 3u);
    EXPECT_TRUE(facet.vals().empty());

    // The first bytes value counts, not the first value of the field.
    const BytesFastFieldWriter& bytes = *writers.get_bytes_writer_mut(Field(BYTES_FAST));
    EXPECT_EQ(bytes_of(bytes.get_bytes(0)), ab);
    EXPECT_TRUE(bytes.get_bytes(1).empty());
    EXPECT_TRUE(bytes.get_bytes(2).empty());
    // vals() joins the bytes of all documents, so equality with the first value also shows that
    // the second bytes value was stored nowhere.
    EXPECT_EQ(bytes.vals(), ab);
}

TEST(FastFieldsWriterTest, RefusedDocumentLeavesEveryColumnUntouched) {
    const struct {
        TestField field;
        const char* text;
    } cases[] = {
        {U64_SINGLE, "Expected a u64/i64/f64 field, got Str(\"x\") "},
        {I64_MULTI, "Expected a u64/i64/f64 field, got Str(\"x\") "},
    };
    // In the first case the bad value belongs to the first single-valued writer, so mapping stops
    // at once. In the second, the four single-valued entries and the value 2 are already mapped
    // when the string is met, which is the case that needs the two passes of add_document.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        FastFieldsWriter writers = FastFieldsWriter::from_schema(test_schema());
        Document document;
        document.add_field_value(Field(I64_SINGLE), Value::i64(1));
        document.add_field_value(Field(I64_MULTI), Value::i64(2));
        // The document holds good values too, and they must not show up in their columns after the
        // refusal.
        document.add_field_value(Field(c.field), Value::str("x"));
        const Result<void> added = writers.add_document(document);
        ASSERT_FALSE(added.has_value());
        EXPECT_EQ(added.error().kind(), QuarrixError::Kind::InvalidArgument);
        // The blank at the end of the message is part of the expected text.
        EXPECT_EQ(added.error().text(), c.text);
        for (const IntFastFieldWriter& writer : writers.single_value_writers()) {
            EXPECT_EQ(writer.val_count(), 0u);
        }
        for (const MultiValuedFastFieldWriter& writer : writers.multi_values_writers()) {
            EXPECT_EQ(writer.num_docs(), 0u);
            EXPECT_TRUE(writer.vals().empty());
        }
        // Bytes writers run last in add_document, so a refused document must not have reached
        // them.
        EXPECT_EQ(writers.bytes_writers()[0].num_docs(), 0u);
    }
}

TEST(FastFieldsWriterTest, ValuesMapToOrderPreservingU64) {
    using std::chrono::seconds;
    // The mapping keeps the order of the values: the smallest i64 becomes 0, -1 lies just below
    // the mapped zero and 1 just above it. The two float zeros stay distinct, with -0.0 directly
    // below 0.0. Half a second before the epoch rounds down to second -1, and 1.5 seconds after it
    // to second 1.
    const std::pair<Value, uint64_t> cases[] = {
        {Value::u64(42), 42},
        {Value::i64(-1), MAPPED_ZERO - 1},
        {Value::i64(1), MAPPED_ZERO + 1},
        {Value::i64(std::numeric_limits<int64_t>::min()), 0},
        {Value::f64(-0.0), MAPPED_ZERO - 1},
        {Value::f64(0.0), MAPPED_ZERO},
        {Value::date(DateTime(seconds(0))), MAPPED_ZERO},
        // Fractions of a second are dropped toward negative infinity.
        {Value::date(DateTime(std::chrono::microseconds(-500000))), MAPPED_ZERO - 1},
        {Value::date(DateTime(std::chrono::microseconds(1500000))), MAPPED_ZERO + 1},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.debug());
        EXPECT_EQ(value_to_u64(value).value(), expected);
    }
    // A facet has no numeric form here. Its column is filled with term ids by another route, so
    // the mapping refuses it.
    const Result<uint64_t> facet = value_to_u64(Value::facet(Facet::root()));
    ASSERT_FALSE(facet.has_value());
    EXPECT_EQ(facet.error().text(),
              "Expected a u64/i64/f64 field, got " + Value::facet(Facet::root()).debug() + " ");
}

}  // namespace
}  // namespace quarrix
