// The `.fast` file as the segment writer produces it, read back through FastFieldReaders.
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/core/error.h"
#include "engine/directory/composite_file.h"
#include "engine/fastfield/fast_field_readers.h"
#include "engine/fastfield/fast_fields_writer.h"
#include "engine/fastfield/fastfield_testing.h"
#include "engine/fastfield/serializer.h"

namespace quarrix {
namespace {

using namespace fastfield_testing;

// Runs the write path in memory and returns the finished file. With the defaults there is no facet
// map and no reordering, so documents keep the order in which they were added.
std::vector<uint8_t> write_fast_file(const FastFieldsWriter& writers,
                                     const TermOrdinalMaps& term_ordinals = {},
                                     std::optional<NewToOldDocIds> new_to_old = std::nullopt) {
    MemoryFile file;
    CompositeFastFieldSerializer serializer(std::make_unique<MemoryFileWriter>(file));
    const auto written = writers.serialize(serializer, term_ordinals, new_to_old);
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a successful result.
    EXPECT_TRUE(written.has_value()) << written.error().display();
    // The table at the end of the file lists the columns with their offsets, so the bytes are
    // taken only after close(). Closing consumes the serializer, hence the move.
    EXPECT_TRUE(std::move(serializer).close().has_value());
    return file.bytes;
}

// Opens the bytes without giving the readers a max_doc. The test that holds columns to a segment
// size builds FastFieldReaders itself, with the third argument.
FastFieldReaders open_fast_file(const Schema& schema, std::vector<uint8_t> bytes) {
    auto composite = CompositeFile::open(FileSlice::from_vec(std::move(bytes)));
    EXPECT_TRUE(composite.has_value()) << composite.error().display();
    return FastFieldReaders(schema, std::move(composite).value());
}

// Collects documents 0 to n - 1 of a single-valued column, decoded to Item. The caller has to pass
// an n that the file really holds, since the loop takes no length from the reader.
template <class Item>
std::vector<Item> single_column(const FastFieldReaders& readers, TestField field, DocId n) {
    const auto reader = readers.single_reader<Item>(Field(field));
    EXPECT_TRUE(reader.has_value()) << reader.error().display();
    std::vector<Item> values;
    for (DocId doc = 0; doc < n; ++doc) {
        values.push_back(reader->get(doc));
    }
    return values;
}

// Reads the I64_MULTI values of documents 0 to n - 1, one inner vector per document. The outer
// vector is sized first, so a document without values stays in the result as an empty entry.
std::vector<std::vector<int64_t>> multi_column(const FastFieldReaders& readers, DocId n) {
    const auto reader = readers.multi_reader<int64_t>(Field(I64_MULTI)).value();
    std::vector<std::vector<int64_t>> docs(n);
    for (DocId doc = 0; doc < n; ++doc) {
        reader.get_vals(doc, docs[doc]);
    }
    return docs;
}

// Reads the BYTES_FAST column as strings, which makes the expected values easy to write. A
// document stored without bytes comes back as an empty string.
std::vector<std::string> bytes_column(const FastFieldReaders& readers, DocId n) {
    const auto reader = readers.bytes(Field(BYTES_FAST)).value();
    std::vector<std::string> docs;
    for (DocId doc = 0; doc < n; ++doc) {
        const Bytes bytes = reader.get_bytes(doc).value();
        docs.emplace_back(bytes.begin(), bytes.end());
    }
    return docs;
}

std::vector<uint8_t> bytes_of(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// One input document for writers_with. The values in multi are added in the order given here,
// which the read-back tests rely on, because the column does not sort them.
struct TestDoc {
    std::vector<int64_t> multi;
    std::string bytes;
};

// Document i holds i + offset in the single-valued u64 field, then its multi-valued values
// and bytes (none when empty).
FastFieldsWriter writers_with(const Schema& schema,
                              const std::vector<TestDoc>& docs,
                              uint64_t offset) {
    // The expected u64 values follow from the position: with offset 100, three documents hold 100,
    // 101 and 102. With offset 0 the value equals the document id, which lets a test see where a
    // document moved.
    FastFieldsWriter writers = FastFieldsWriter::from_schema(schema);
    for (size_t i = 0; i < docs.size(); ++i) {
        std::vector<FieldValue> values{{Field(U64_SINGLE), Value::u64(offset + i)}};
        for (const int64_t value : docs[i].multi) {
            values.push_back({Field(I64_MULTI), Value::i64(value)});
        }
        // An empty string adds no field value at all, so these documents exercise the path where
        // the bytes writer finds nothing and still has to record the document.
        if (!docs[i].bytes.empty()) {
            values.push_back({Field(BYTES_FAST), Value::bytes(bytes_of(docs[i].bytes))});
        }
        EXPECT_TRUE(writers.add_document(Document(std::move(values))).has_value());
    }
    return writers;
}

// Pins the file layout byte for byte, so a change in column order, padding, footer or table
// encoding fails here even if the readers were changed to match it.
TEST(FastFieldsFileTest, GoldenBytesOfATinyFile) {
    SchemaBuilder builder;
    // Fields get their ids in the order they are added, so u is 0, m is 1 and b is 2. The Field(n)
    // values below and the ids in the expected table depend on that order.
    builder.add_field(FieldEntry::new_u64("u", NumericOptions{.fast = Cardinality::SingleValue}));
    builder.add_field(FieldEntry::new_u64("m", NumericOptions{.fast = Cardinality::MultiValues}));
    builder.add_field(FieldEntry::new_bytes("b", BytesOptions{.fast = true}));
    const Schema schema = std::move(builder).build();
    FastFieldsWriter writers = FastFieldsWriter::from_schema(schema);
    Document first;
    first.add_field_value(Field(0), Value::u64(5));
    first.add_field_value(Field(1), Value::u64(2));
    first.add_field_value(Field(2), Value::bytes(bytes_of("x")));
    // The second document sets nothing but u. It therefore repeats the previous end offset in the
    // multi-valued and bytes fields, which gives the offsets 0, 1, 1.
    Document second;
    second.add_field_value(Field(0), Value::u64(7));
    ASSERT_TRUE(writers.add_document(first).has_value());
    ASSERT_TRUE(writers.add_document(second).has_value());

    std::vector<uint8_t> expected;
    // A codec-1 sub-file: id byte, packed values, padding, min and span.
    const auto codec1 = [&](std::vector<uint8_t> packed, uint64_t min_value, uint64_t span) {
        expected.push_back(1);
        append(expected, packed);
        append(expected, std::vector<uint8_t>(7, 0));
        append(expected, le64(min_value));
        append(expected, le64(span));
    };
    // Values are packed from the lowest bit up: 0 in bits 0 and 1, then 2 in bits 2 and 3, gives
    // 0b1000, or 0x08. The offsets 0, 1, 1 at one bit each give 0b110, or 0x06.
    codec1({0x08}, 5, 2);     // (0, 0): values 5 and 7 as 0 and 2 at width 2.
    codec1({0x06}, 0, 1);     // (1, 0): offsets 0, 1, 1 at width 1.
    codec1({}, 2, 0);         // (1, 1): the one value 2 at width 0.
    codec1({0x06}, 0, 1);     // (2, 0): byte offsets 0, 1, 1.
    append(expected, {'x'});  // (2, 1): the raw byte.
    // Composite table: five entries (offset delta, field, idx), then its length.
    append(expected, {0x85, 0x80, 0, 0, 0, 0, 0x80, 0x99, 1, 0, 0, 0, 0x80, 0x99, 1, 0, 0, 0,
                      0x81, 0x98, 2, 0, 0, 0, 0x80, 0x99, 2, 0, 0, 0, 0x81, 31,   0, 0, 0});
    // The table bytes can be checked by hand. The sub-files take 25, 25, 24, 25 and 1 bytes, so
    // the offset deltas are 0, 25, 25, 24 and 25, written as 0x80, 0x99, 0x99, 0x98 and 0x99 with
    // the high bit ending each number. The table is one count byte plus five entries of six bytes,
    // which is the 31 in its length.
    EXPECT_EQ(write_fast_file(writers), expected);
}

// Takes three documents through writing and reading, the middle one without multi-valued values or
// bytes, so that an empty document between two filled ones is covered for both kinds of offsets.
TEST(FastFieldsFileTest, ColumnsReadBackPerDocument) {
    const Schema schema = test_schema();
    const FastFieldsWriter writers =
        writers_with(schema, {{{5, 3}, "ab"}, {{}, ""}, {{7}, "cde"}}, 100);
    const FastFieldReaders readers = open_fast_file(schema, write_fast_file(writers));

    // U64_SINGLE is set in every document here, while the other single-valued fields checked below
    // are set in none and show their missing value.
    EXPECT_EQ(single_column<uint64_t>(readers, U64_SINGLE, 3),
              (std::vector<uint64_t>{100, 101, 102}));
    // Missing values read back as zero in their own type.
    EXPECT_EQ(single_column<int64_t>(readers, I64_SINGLE, 3), std::vector<int64_t>(3, 0));
    EXPECT_EQ(single_column<double>(readers, F64_SINGLE, 3), std::vector<double>(3, 0.0));
    EXPECT_EQ(single_column<DateTime>(readers, DATE_SINGLE, 3), std::vector<DateTime>(3));

    const auto multi = readers.multi_reader<int64_t>(Field(I64_MULTI)).value();
    EXPECT_EQ(multi_column(readers, 3), (std::vector<std::vector<int64_t>>{{5, 3}, {}, {7}}));
    // A document's length is the difference of two neighbouring offsets. For document 1 that is 2
    // - 2 = 0.
    EXPECT_EQ(multi.get_len(1), 0u);
    // Offsets 0, 2, 2, 3; the values column packs 5, 3, 7 against its minimum 3.
    const ColumnCodecReader& offsets = multi.idx_reader().column();
    // Three documents need four offsets. The one at index 3 closes the last document and equals
    // the total number of values.
    EXPECT_EQ(offsets.get_u64(3), 3u);
    // The statistics of the raw column are in the mapped u64 form, so the expected bounds have to
    // go through i64_to_u64 as well.
    EXPECT_EQ(multi.vals_reader().column().min_value(), i64_to_u64(3));
    EXPECT_EQ(multi.vals_reader().column().max_value(), i64_to_u64(7));

    EXPECT_EQ(bytes_column(readers, 3), (std::vector<std::string>{"ab", "", "cde"}));
}

// Facet values go in as term ids and are replaced by ordinals while the column is written. The
// test covers the replacement, the sorting within a document and an id that the map does not
// contain.
TEST(FastFieldsFileTest, FacetOrdinalsAreWrittenSortedPerDocument) {
    const Schema schema = test_schema();
    FastFieldsWriter writers = FastFieldsWriter::from_schema(schema);
    // The document has to be opened first: add_document calls next_doc on the facet writer without
    // adding values, and the add_val calls below then belong to document 0.
    ASSERT_TRUE(writers.add_document(Document()).has_value());
    MultiValuedFastFieldWriter& facet = *writers.get_multivalue_writer_mut(Field(FACET));
    facet.add_val(10);
    facet.add_val(11);
    // Ids 10 and 11 map to ordinals 4 and 1, so the document reads back as 1, 4. The three unused
    // entries make the map larger than the column, which tells a bound taken from the map (5) from
    // one taken from the values (4).
    const TermOrdinalMaps ordinals{{Field(FACET), {{10, 4}, {11, 1}, {12, 0}, {13, 2}, {14, 3}}}};
    const FastFieldReaders readers = open_fast_file(schema, write_fast_file(writers, ordinals));
    const auto reader = readers.facet_reader(Field(FACET)).value();
    std::vector<uint64_t> vals;
    reader.get_vals(0, vals);
    EXPECT_EQ(vals, (std::vector<uint64_t>{1, 4}));
    // Bounded by the number of ordinals in the map.
    EXPECT_EQ(reader.vals_reader().max_value(), 5u);

    // Opens a second document in the facet writer alone and gives it id 99, which is not a key of
    // the map. Serializing then panics and does not return an error.
    facet.next_doc();
    facet.add_val(99);
    MemoryFile file;
    CompositeFastFieldSerializer serializer(std::make_unique<MemoryFileWriter>(file));
    try {
        (void)writers.serialize(serializer, ordinals, std::nullopt);
        FAIL() << "no panic";
    } catch (const Panic& panic) {
        EXPECT_EQ(panic.message(), "Missing term ordinal");
    }
}

// Opened for a segment, columns are held to its max_doc: a column that holds fewer documents
// (a damaged composite table, or a file of another segment) is DataCorruption when it is
// opened, not a read past its end later.
TEST(FastFieldReadersTest, ColumnsShorterThanTheSegmentAreRefused) {
    // The file holds three documents and is opened for 3, 1000 and 2 documents in turn.
    const Schema schema = test_schema();
    const FastFieldsWriter writers =
        writers_with(schema, {{{5, 3}, "ab"}, {{}, ""}, {{7}, "cde"}}, 100);
    const std::vector<uint8_t> bytes = write_fast_file(writers);
    // Passes max_doc on, unlike open_fast_file, so the readers can compare a column with the size
    // of the segment.
    const auto open_for = [&](DocId max_doc) {
        return FastFieldReaders(schema, CompositeFile::open(FileSlice::from_vec(bytes)).value(),
                                max_doc);
    };
    // A max_doc equal to the number of documents written has to pass for all three kinds of
    // column.
    const FastFieldReaders fitting = open_for(3);
    EXPECT_TRUE(fitting.single_reader<uint64_t>(Field(U64_SINGLE)).has_value());
    EXPECT_TRUE(fitting.multi_reader<int64_t>(Field(I64_MULTI)).has_value());
    EXPECT_TRUE(fitting.bytes(Field(BYTES_FAST)).has_value());

    const FastFieldReaders longer = open_for(1000);
    const auto expect_corruption = [](const QuarrixError& error) {
        EXPECT_EQ(error.kind(), QuarrixError::Kind::DataCorruption) << error.display();
    };
    expect_corruption(longer.single_reader<uint64_t>(Field(U64_SINGLE)).error());
    expect_corruption(longer.multi_reader<int64_t>(Field(I64_MULTI)).error());
    expect_corruption(longer.bytes(Field(BYTES_FAST)).error());

    // Two documents' offsets end before the last value: the values do not match them.
    expect_corruption(open_for(2).multi_reader<int64_t>(Field(I64_MULTI)).error());
}

TEST(FastFieldsFileTest, MappingWritesEveryColumnInNewOrder) {
    const Schema schema = test_schema();
    const FastFieldsWriter writers =
        writers_with(schema, {{{1}, "a"}, {{}, "bb"}, {{2, 3}, ""}}, 0);
    // Entry i names the old document that becomes new document i. New document 0 is therefore old
    // document 2, with the value 2, the multi-valued values 2, 3 and no bytes.
    const std::vector<DocId> reversed{2, 1, 0};
    const FastFieldReaders readers =
        open_fast_file(schema, write_fast_file(writers, {}, NewToOldDocIds(reversed)));
    EXPECT_EQ(single_column<uint64_t>(readers, U64_SINGLE, 3), (std::vector<uint64_t>{2, 1, 0}));
    // Whole documents move, but the values inside one keep their order: 2, 3 is not turned round
    // along with the documents.
    EXPECT_EQ(multi_column(readers, 3), (std::vector<std::vector<int64_t>>{{2, 3}, {}, {1}}));
    EXPECT_EQ(bytes_column(readers, 3), (std::vector<std::string>{"", "bb", "a"}));
}

// With no documents the columns are still written, so a reader finds a sub-file for each of them
// and need not treat an empty segment as a missing field.
TEST(FastFieldsFileTest, EmptySegmentWritesEmptyColumns) {
    const Schema schema = test_schema();
    const FastFieldsWriter writers = FastFieldsWriter::from_schema(schema);
    const std::vector<uint8_t> bytes = write_fast_file(writers);
    auto composite = CompositeFile::open(FileSlice::from_vec(bytes)).value();

    // Statistics (0, 0, 0): the id byte, the padding and a zero footer.
    std::vector<uint8_t> empty_column{1};
    // Seven bytes of padding and sixteen of minimum and span follow the id byte, so an empty
    // column takes 24 bytes. No packed values stand between them.
    append(empty_column, std::vector<uint8_t>(7 + 16, 0));
    const OwnedBytes single = composite.open_read(U64_SINGLE)->read_bytes().value();
    EXPECT_EQ(std::vector<uint8_t>(single.as_slice().begin(), single.as_slice().end()),
              empty_column);
    EXPECT_EQ(composite.open_read_with_idx(BYTES_FAST, 1)->len(), 0u);

    const FastFieldReaders readers = open_fast_file(schema, bytes);
    const auto multi = readers.multi_reader<int64_t>(Field(I64_MULTI)).value();
    // The offsets column of zero documents can still be asked for entry 0, the start of the
    // values, and answers 0.
    EXPECT_EQ(multi.idx_reader().get(0), 0u);
    EXPECT_EQ(multi.total_num_vals(), 0u);
    EXPECT_EQ(readers.bytes(Field(BYTES_FAST))->total_num_bytes(), 0u);
}

// Accepts nothing: every write fails.
class BrokenWriter final : public TerminatingWrite {
  public:
    Result<size_t, IoError> write(Bytes) override {
        return Err{IoError(IoErrorKind::Other, "disk on fire")};
    }
    Result<void, IoError> flush() override { return {}; }
    Result<void, IoError> terminate_ref() override { return {}; }
};

// No documents are needed to reach the writer, since an empty column already has an id byte,
// padding and a footer. The message has to arrive unchanged from the failing write.
TEST(FastFieldsFileTest, WriteErrorsAreReturned) {
    const FastFieldsWriter writers = FastFieldsWriter::from_schema(test_schema());
    CompositeFastFieldSerializer serializer(std::make_unique<BrokenWriter>());
    const auto written = writers.serialize(serializer, {}, std::nullopt);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "disk on fire");
}

// Checks the schema tests that run before column data matters. The file is written from empty
// writers, so its columns exist and a refusal comes from the field's definition.
TEST(FastFieldReadersTest, SchemaMismatchesAreRefusedWithTheirTexts) {
    const Schema schema = test_schema();
    const FastFieldReaders readers =
        open_fast_file(schema, write_fast_file(FastFieldsWriter::from_schema(schema)));
    // A null text marks a combination that has to be accepted. A bytes field is refused as a
    // numeric column although it is fast, and a facet field is accepted as multi-valued U64
    // because its column holds ordinals.
    const struct {
        TestField field;
        FastType type;
        Cardinality cardinality;
        const char* text;
    } cases[] = {
        {TEXT, FastType::U64, Cardinality::SingleValue, "Field \"text\" is not a fast field."},
        {U64_SLOW, FastType::U64, Cardinality::SingleValue, "Field \"plain\" is not a fast field."},
        {BYTES_FAST, FastType::U64, Cardinality::SingleValue, "Field \"raw\" is not a fast field."},
        {U64_SINGLE, FastType::I64, Cardinality::SingleValue,
         "Field \"price\" is of type U64, expected I64."},
        {U64_SINGLE, FastType::U64, Cardinality::MultiValues,
         "Field \"price\" is of cardinality SingleValue, expected MultiValues."},
        {FACET, FastType::U64, Cardinality::SingleValue,
         "Field \"facet\" is of cardinality MultiValues, expected SingleValue."},
        {FACET, FastType::U64, Cardinality::MultiValues, nullptr},
        {DATE_SINGLE, FastType::Date, Cardinality::SingleValue, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const Result<void> checked = readers.check_type(Field(c.field), c.type, c.cardinality);
        if (c.text == nullptr) {
            EXPECT_TRUE(checked.has_value());
            // An accepted combination has no error to inspect, so the checks below are skipped for
            // it.
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().kind(), QuarrixError::Kind::SchemaError);
        EXPECT_EQ(checked.error().text(), c.text);
    }

    // The bytes reader tells two refusals apart: a field of another type is reported as not
    // available, a bytes field without the fast option as not fast.
    const auto not_bytes = readers.bytes(Field(U64_SINGLE));
    ASSERT_FALSE(not_bytes.has_value());
    EXPECT_EQ(not_bytes.error().text(), "Fast field not available: '\"price\"'");
    const auto slow_bytes = readers.bytes(Field(BYTES_SLOW));
    ASSERT_FALSE(slow_bytes.has_value());
    EXPECT_EQ(slow_bytes.error().text(), "Field \"raw_slow\" is not a fast field.");
}

TEST(FastFieldReadersTest, MissingSubFileNamesTheBareField) {
    const Schema schema = test_schema();
    // A file written for no field at all.
    const FastFieldReaders readers = open_fast_file(schema, {0x80, 1, 0, 0, 0});
    const auto single = readers.single_reader<uint64_t>(Field(U64_SINGLE));
    ASSERT_FALSE(single.has_value());
    EXPECT_EQ(single.error().kind(), QuarrixError::Kind::SchemaError);
    EXPECT_EQ(single.error().text(), "Field(price) data was not found");
    EXPECT_EQ(readers.typed_fast_field_multi_reader<int64_t>(Field(I64_MULTI)).error().text(),
              "Field(multi) data was not found");
    EXPECT_EQ(readers.bytes(Field(BYTES_FAST)).error().text(), "Field(raw) data was not found");
}

TEST(FastFieldReadersTest, MultiValuedColumnsReadWhateverCodecWroteThem) {
    // A merge writes offsets and values through the codec choice; these come out linear.
    std::vector<uint64_t> offsets;
    // The bound is inclusive: 1000 documents need 1001 offsets, and the last one, 2000, equals the
    // number of values written below.
    for (uint64_t doc = 0; doc <= 1000; ++doc) {
        offsets.push_back(doc * 2);
    }
    std::vector<uint64_t> values;
    for (int64_t i = 0; i < 2000; ++i) {
        // Document d owns values 2d and 2d + 1, which are 2000d - 7 and 2000d + 993. For document
        // 517 that gives 1033993 and 1034993.
        values.push_back(i64_to_u64(i * 1000 - 7));
    }
    MemoryFile file;
    CompositeFastFieldSerializer serializer(std::make_unique<MemoryFileWriter>(file));
    // Offsets go to index 0 and values to index 1 of the same field, the places where the
    // multi-valued reader looks for them.
    for (const auto& [column, idx] : {std::pair{&offsets, 0}, std::pair{&values, 1}}) {
        SpanDataAccess access(*column);
        RangeValues pass(*column);
        RangeValues pass_again(*column);
        const auto id = serializer.create_auto_detect_u64_fast_field_with_idx(
            Field(I64_MULTI), stats_of(*column), access, pass, pass_again, idx);
        ASSERT_TRUE(id.has_value());
        // Confirms that the codec differs from the codec 1 of the files above. Without this check
        // the test could pass without reading a linear column.
        EXPECT_EQ(*id, FastFieldCodecId::LinearInterpol);
    }
    ASSERT_TRUE(std::move(serializer).close().has_value());

    const FastFieldReaders readers = open_fast_file(test_schema(), file.bytes);
    const auto reader = readers.multi_reader<int64_t>(Field(I64_MULTI)).value();
    std::vector<int64_t> vals;
    // Takes the first and last documents as well as two between. The vector is reused, so the
    // comparison also shows that get_vals replaces the old content and does not append to it.
    for (const DocId doc : {0u, 1u, 517u, 999u}) {
        SCOPED_TRACE(doc);
        reader.get_vals(doc, vals);
        EXPECT_EQ(vals, (std::vector<int64_t>{2000 * int64_t{doc} - 7, 2000 * int64_t{doc} + 993}));
    }
    EXPECT_EQ(reader.total_num_vals(), 2000u);
}

}  // namespace
}  // namespace quarrix
