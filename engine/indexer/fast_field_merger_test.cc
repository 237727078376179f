// The fast-field step of a merge, over segments written in memory: every kind of column in
// stacked and merged orders, deleted documents, the statistics handed to the codecs, facet
// renumbering and the consistency checks.
#include "engine/indexer/fast_field_merger.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/indexer/merge_testing.h"

namespace quarrix {
namespace {

using namespace merge_testing;

// Runs the whole fast-field step into memory and returns the finished file's bytes. The mappings
// are taken by value because the merge removes each facet field's entry from the map it is given,
// so a caller's map must not be shared between runs.
std::vector<uint8_t> write_merged(const Schema& schema,
                                  const std::vector<MergeSegment>& segments,
                                  const MergeDocIdMapping& mapping,
                                  TermOrdinalMappings term_ordinals = {}) {
    MemoryFile file;
    CompositeFastFieldSerializer serializer(std::make_unique<MemoryFileWriter>(file));
    // The checks below are EXPECT rather than ASSERT because ASSERT returns without a value, which
    // a function returning bytes can't do. The error text is only evaluated when the check fails.
    const auto written =
        write_merged_fast_fields(schema, segments, mapping, term_ordinals, serializer);
    EXPECT_TRUE(written.has_value()) << written.error().display();
    // The file must be closed before its bytes are moved out; closing also consumes the
    // serializer, so nothing can be written afterwards.
    EXPECT_TRUE(std::move(serializer).close().has_value());
    return std::move(file.bytes);
}

// The merged `.fast` file of the test schema's segments.
struct Merged {
    // Without a mapping the segments are stacked: the alive documents of segment 0, then those of
    // segment 1 and so on. The merged bytes are reopened through the ordinary readers, so the
    // tests check what a reader would see and not the writer's state.
    explicit Merged(const std::vector<FastSegment>& segments,
                    std::optional<MergeDocIdMapping> mapping = std::nullopt,
                    TermOrdinalMappings term_ordinals = {})
        : file(write_merged(schema,
                            views(segments),
                            mapping ? *mapping : get_doc_id_from_concatenated_data(views(segments)),
                            with_facet_mapping(std::move(term_ordinals), segments.size()))),
          readers(open_fast_file(schema, file)) {}

    // Tests that do not look at the facet column still need a mapping for it.
    static TermOrdinalMappings with_facet_mapping(TermOrdinalMappings term_ordinals,
                                                  size_t num_segments) {
        // Sixteen slots per segment hold the small facet ordinals used here. Nothing is registered
        // in them, so each such ordinal is renumbered to 0.
        const std::vector<uint64_t> term_counts(num_segments, 16);
        // emplace leaves an existing entry alone, so a test that brings its own facet mapping
        // keeps it.
        term_ordinals.emplace(Field(TestField::FACET), TermOrdinalMapping(term_counts));
        return term_ordinals;
    }

    // The count comes from the caller and must be the number of alive documents, since new
    // document ids run from 0 without gaps.
    std::vector<uint64_t> prices(DocId num_docs) const {
        const auto column = readers.single_reader<uint64_t>(Field(TestField::U64_SINGLE)).value();
        std::vector<uint64_t> values;
        for (DocId doc = 0; doc < num_docs; ++doc) {
            values.push_back(column.get(doc));
        }
        return values;
    }
    // Gives one list per new document. A document without values keeps its empty list, so the
    // outer size is num_docs in every case.
    template <class Item>
    std::vector<std::vector<Item>> multi(const MultiValuedFastFieldReader<Item>& reader,
                                         DocId num_docs) const {
        std::vector<std::vector<Item>> docs(num_docs);
        for (DocId doc = 0; doc < num_docs; ++doc) {
            reader.get_vals(doc, docs[doc]);
        }
        return docs;
    }
    std::vector<uint64_t> offsets(TestField field, DocId num_docs) const {
        const auto column = readers.typed_fast_field_reader_with_idx<uint64_t>(Field(field), 0);
        std::vector<uint64_t> values;
        // The bound is inclusive because an offsets column has one entry more than there are
        // documents: document d owns positions offsets[d] up to, not including, offsets[d + 1],
        // and the last entry is the total number of values.
        for (DocId doc = 0; doc <= num_docs; ++doc) {
            values.push_back(column->column().get_u64(doc));
        }
        return values;
    }
    // Raw bytes of one part of a field, for checks below the level of the readers: for
    // multi-valued, facet and bytes fields idx 0 holds the offsets and idx 1 the values.
    std::vector<uint8_t> sub_file(TestField field, size_t idx) const {
        const CompositeFile composite = CompositeFile::open(FileSlice::from_vec(file)).value();
        const auto slice = composite.open_read_with_idx(field, idx);
        EXPECT_TRUE(slice.has_value());
        const OwnedBytes bytes = slice->read_bytes().value();
        return std::vector<uint8_t>(bytes.as_slice().begin(), bytes.as_slice().end());
    }

    // Declared first: the others are built from it.
    Schema schema = fastfield_testing::test_schema();
    // Must stay between the schema and the readers: members are initialized in declaration order,
    // and the readers are opened from these bytes.
    std::vector<uint8_t> file;
    FastFieldReaders readers;
};

// Turns a panic into its message so that a test can compare the text. A call that returns normally
// yields "no panic", which then shows up in the failed comparison; other exceptions pass through.
template <class F>
std::string panic_message(F&& f) {
    try {
        f();
    } catch (const Panic& panic) {
        return panic.message();
    }
    return "no panic";
}

// The second argument of fast_segment lists the deleted documents, so 10 and 12 survive from the
// first segment and 11 and 13 from the second. Stacking gives 10, 12, 11, 13, while sorting by
// price has to alternate between the segments.
TEST(FastFieldMergerTest, SingleValuedColumnFollowsTheOrderWithoutDeletedDocuments) {
    const std::vector<FastSegment> segments{
        fast_segment({{.price = 10}, {.price = 99}, {.price = 12}}, {1}),
        fast_segment({{.price = 11}, {.price = 3}, {.price = 13}}, {1})};

    const Merged stacked(segments);
    EXPECT_EQ(stacked.prices(4), (std::vector<uint64_t>{10, 12, 11, 13}));
    // The deleted 99 and 3 do not widen the statistics.
    const auto column = stacked.readers.single_reader<uint64_t>(Field(TestField::U64_SINGLE));
    EXPECT_EQ(column->min_value(), 10u);
    EXPECT_EQ(column->max_value(), 13u);

    const std::vector<MergeSegment> merged = views(segments);
    // The mapping is built from the price columns of the source segments; the stacked result only
    // lends its schema, to look the field up by name.
    const auto sort_columns =
        get_reader_with_sort_field_accessor(stacked.schema, {"price", Order::Asc}, merged);
    const Merged sorted(segments,
                        generate_doc_id_mapping(merged, sort_columns.value(), Order::Asc));
    EXPECT_EQ(sorted.prices(4), (std::vector<uint64_t>{10, 11, 12, 13}));
}

// The two three-document segments hold the same prices and differ only in the deletion of document
// 2. Losing its 9 lowers the maximum to 5, which shows that the bounds the column itself reports,
// 1 and 9, are not used once there are deletes.
TEST(FastFieldMergerTest, SegmentBoundsComeFromAliveDocumentsOnlyUnderDeletes) {
    const FastSegment all_alive = fast_segment({{.price = 5}, {.price = 1}, {.price = 9}});
    const FastSegment some_deleted = fast_segment({{.price = 5}, {.price = 1}, {.price = 9}}, {2});
    const FastSegment none_alive = fast_segment({{.price = 5}}, {0});
    const FastSegment empty = fast_segment({});
    using Bounds = std::optional<std::pair<uint64_t, uint64_t>>;
    const std::pair<const FastSegment*, Bounds> cases[] = {
        {&all_alive, std::pair<uint64_t, uint64_t>{1, 9}},
        {&some_deleted, std::pair<uint64_t, uint64_t>{1, 5}},
        {&none_alive, std::nullopt},
        {&empty, std::nullopt},
    };
    for (const auto& [segment, bounds] : cases) {
        SCOPED_TRACE(segment->max_doc);
        const auto column =
            segment->fast_fields.typed_fast_field_reader_with_idx<uint64_t>(Field(1), 0).value();
        EXPECT_EQ(compute_min_max_val(column, segment->view()), bounds);
    }
}

// New document 0 holds two values (offsets 0 to 2), the deleted document leaves no entry, the
// empty one repeats offset 2, and the last holds three values and ends at 5.
TEST(FastFieldMergerTest, MultiValuedOffsetsAndValuesInNewOrder) {
    const std::vector<FastSegment> segments{
        fast_segment({{.multi = {-4, 7}}, {.multi = {100}}, {}}, {1}),
        fast_segment({{.multi = {3, -1, 2}}})};
    const Merged merged(segments);
    EXPECT_EQ(merged.offsets(TestField::I64_MULTI, 3), (std::vector<uint64_t>{0, 2, 2, 5}));
    const auto reader = merged.readers.multi_reader<int64_t>(Field(TestField::I64_MULTI)).value();
    EXPECT_EQ(merged.multi(reader, 3),
              (std::vector<std::vector<int64_t>>{{-4, 7}, {}, {3, -1, 2}}));
    // Bounds of the alive values: the deleted 100 is left out.
    EXPECT_EQ(reader.vals_reader().min_value(), -4);
    EXPECT_EQ(reader.vals_reader().max_value(), 7);
}

TEST(FastFieldMergerTest, MultiValueAccessFindsTheDocumentHoldingAPosition) {
    const std::vector<FastSegment> segments{fast_segment({{.multi = {1, 2}}, {}}),
                                            fast_segment({{.multi = {30, 40, 50}}})};
    const std::vector<MergeSegment> merged = views(segments);
    const MergeDocIdMapping mapping = get_doc_id_from_concatenated_data(merged);
    std::vector<MultiValuedFastFieldReader<uint64_t>> readers;
    // The readers must be in the same order as the segments the mapping was built from, because
    // the mapping refers to a segment by its ordinal. They are read as u64, the form the merge
    // works in, hence the conversion back to i64 in the checks.
    for (const FastSegment& segment : segments) {
        readers.push_back(
            segment.fast_fields.typed_fast_field_multi_reader<uint64_t>(Field(TestField::I64_MULTI))
                .value());
    }
    // Matches the mapping's three documents of 2, 0 and 3 values. The repeated 2 is the case to
    // watch: a lookup that stopped at the first offset equal to the position would land on the
    // empty document.
    const std::vector<uint64_t> offsets{0, 2, 2, 5};
    const SortedDocIdMultiValueAccessProvider access(mapping, readers, offsets);
    // Position 2: the first offset greater than 2 is 5, so the third document, its value 0.
    EXPECT_EQ(u64_to_i64(access.get_val(2)), 30);
    EXPECT_EQ(u64_to_i64(access.get_val(1)), 2);
    // Position 4 also falls to the third document, which starts at 2, so it is that document's
    // value 4 - 2 = 2, the last one. Position 5 equals the final offset and belongs to no
    // document.
    EXPECT_EQ(u64_to_i64(access.get_val(4)), 50);
    EXPECT_EQ(panic_message([&] { (void)access.get_val(5); }), "pos is out of bounds");
}

// The only document is deleted, so the merge has no documents to write. The columns must still
// exist and open, because readers expect them for each fast field of the schema.
TEST(FastFieldMergerTest, AllDeletedMergeWritesEmptyColumns) {
    const std::vector<FastSegment> segments{
        fast_segment({{.price = 7, .multi = {1}, .facets = {2}, .bytes = "xy"}}, {0})};
    TermOrdinalMappings term_ordinals;
    const uint64_t term_counts[] = {16};
    term_ordinals.emplace(Field(TestField::FACET), TermOrdinalMapping(term_counts));
    const Merged merged(segments, std::nullopt, std::move(term_ordinals));

    const auto price = merged.readers.single_reader<uint64_t>(Field(TestField::U64_SINGLE));
    ASSERT_TRUE(price.has_value());
    EXPECT_EQ(price->min_value(), 0u);
    EXPECT_EQ(price->max_value(), 0u);
    // Asking for zero documents still reads one offset, the leading 0 that an offsets column has
    // even when empty.
    for (const TestField field : {TestField::I64_MULTI, TestField::FACET, TestField::BYTES_FAST}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(merged.offsets(field, 0), std::vector<uint64_t>{0});
    }
    // A values column without any value: statistics (0, 0, 0).
    const auto multi = merged.readers.multi_reader<int64_t>(Field(TestField::I64_MULTI)).value();
    EXPECT_EQ(multi.vals_reader().column().min_value(), 0u);
    EXPECT_EQ(multi.vals_reader().column().max_value(), 0u);
    EXPECT_EQ(multi.total_num_vals(), 0u);
    EXPECT_TRUE(merged.sub_file(TestField::BYTES_FAST, 1).empty());
}

// Ordinals are renumbered per segment: 4 and 9 of segment 0 become 1 and 6, and 2 of segment 1
// becomes 3. Ordinal 5 occurs only in the deleted document and is left unregistered, as a dropped
// term would be.
TEST(FastFieldMergerTest, FacetOrdinalsAreRenumbered) {
    const std::vector<FastSegment> segments{
        fast_segment({{.facets = {4, 9}}, {.facets = {5}}}, {1}), fast_segment({{.facets = {2}}})};
    const uint64_t term_counts[] = {16, 16};
    TermOrdinalMapping mapping(term_counts);
    mapping.register_from_to(0, 4, 1);
    mapping.register_from_to(0, 9, 6);
    mapping.register_from_to(1, 2, 3);
    TermOrdinalMappings term_ordinals;
    term_ordinals.emplace(Field(TestField::FACET), std::move(mapping));
    const Merged merged(segments, std::nullopt, std::move(term_ordinals));

    const auto reader = merged.readers.facet_reader(Field(TestField::FACET)).value();
    EXPECT_EQ(merged.multi(reader, 2), (std::vector<std::vector<uint64_t>>{{1, 6}, {3}}));
    // Bit-packed straight up to the largest new ordinal: codec byte 1, no codec choice.
    EXPECT_EQ(merged.sub_file(TestField::FACET, 1).front(), 1);
    EXPECT_EQ(reader.vals_reader().max_value(), 6u);
}

// With "zz" deleted, the new documents are "ab", an empty one and "cde". The values are plain
// bytes with no separators, so only the offsets 0, 2, 2, 5 tell where a document ends.
TEST(FastFieldMergerTest, BytesColumnConcatenatesTheDocumentsInNewOrder) {
    const std::vector<FastSegment> segments{fast_segment({{.bytes = "ab"}, {.bytes = "zz"}}, {1}),
                                            fast_segment({{}, {.bytes = "cde"}})};
    const Merged merged(segments);
    EXPECT_EQ(merged.offsets(TestField::BYTES_FAST, 3), (std::vector<uint64_t>{0, 2, 2, 5}));
    EXPECT_EQ(merged.sub_file(TestField::BYTES_FAST, 1),
              (std::vector<uint8_t>{0x61, 0x62, 0x63, 0x64, 0x65}));
}

// Keeps the addresses and drops the byte ranges, so files whose columns differ in length can still
// be compared. The order is that of the composite file, and the comparison depends on it.
std::vector<SubFileAddress> columns_of(const std::vector<uint8_t>& file) {
    const CompositeFile composite = CompositeFile::open(FileSlice::from_vec(file)).value();
    std::vector<SubFileAddress> columns;
    for (const auto& [address, range] : composite.ranges()) {
        columns.push_back(address);
    }
    return columns;
}

// A merge writes each column its segments hold and no other: one it dropped would fail the
// searches that read it, one it invented would cost space and could shadow a later field.
TEST(FastFieldMergerTest, TheMergedFileHoldsTheColumnsOfItsSegments) {
    // No document here sets the i64, f64 or date field, yet their columns are expected: a column's
    // presence follows from the schema, not from the values.
    const std::vector<FastSegment> segments{
        fast_segment({{.price = 3, .multi = {1}, .facets = {2}, .bytes = "a"}}),
        fast_segment({{.price = 5}})};
    const Merged merged(segments);
    // Text, stored-only bytes and indexed-only numbers keep none.
    const std::vector<SubFileAddress> expected = {
        {TestField::U64_SINGLE, 0},  {TestField::I64_SINGLE, 0}, {TestField::F64_SINGLE, 0},
        {TestField::DATE_SINGLE, 0}, {TestField::I64_MULTI, 0},  {TestField::I64_MULTI, 1},
        {TestField::FACET, 0},       {TestField::FACET, 1},      {TestField::BYTES_FAST, 0},
        {TestField::BYTES_FAST, 1}};
    // The source is checked first, so that the list is known to describe the input before the
    // merged file is held to it.
    EXPECT_EQ(columns_of(segments[0].file), expected);
    EXPECT_EQ(columns_of(merged.file), expected);
}

TEST(FastFieldMergerTest, SegmentLackingAColumnFailsTheMergeNamingItsFile) {
    // Closing a serializer that was given no column yields a file that still opens, but in which
    // each field lookup comes back empty.
    MemoryFile no_columns;
    ASSERT_TRUE(CompositeFastFieldSerializer(std::make_unique<MemoryFileWriter>(no_columns))
                    .close()
                    .has_value());
    struct Case {
        FieldEntry entry;
        std::string message;
    };
    const Case cases[] = {
        {FieldEntry::new_u64("u", NumericOptions{.fast = Cardinality::SingleValue}),
         "Failed to find a reader for single fast field. This is a quarrix bug and it should "
         "never happen."},
        {FieldEntry::new_i64("m", NumericOptions{.fast = Cardinality::MultiValues}),
         "Failed to find index for multivalued field. This is a bug in quarrix, please report."},
        {FieldEntry::new_facet("f", FacetOptions{}),
         "Failed to find index for multivalued field. This is a bug in quarrix, please report."},
        {FieldEntry::new_bytes("b", BytesOptions{.fast = true}),
         "Failed to find index for bytes field. This is a bug in quarrix, please report."},
    };
    // Each schema has a single field, which therefore gets id 0, so each case can fail only on its
    // own kind of column.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name());
        SchemaBuilder builder;
        builder.add_field(c.entry);
        const Schema schema = std::move(builder).build();
        const FastFieldReaders fast_fields = open_fast_file(schema, no_columns.bytes);
        const std::vector<MergeSegment> segments{
            MergeSegment{1, 1, std::nullopt, &fast_fields, FileSlice::empty(), "seg.fast"}};
        const uint64_t term_counts[] = {0};
        TermOrdinalMappings term_ordinals;
        // Only the facet case needs this. Without it that case could panic over the missing
        // mapping instead of reporting the missing column.
        term_ordinals.emplace(Field(0), TermOrdinalMapping(term_counts));
        MemoryFile out;
        CompositeFastFieldSerializer serializer(std::make_unique<MemoryFileWriter>(out));
        const Result<void> merged =
            write_merged_fast_fields(schema, segments, get_doc_id_from_concatenated_data(segments),
                                     term_ordinals, serializer);
        // These two are ASSERT because the lines after them read the error and then its corruption
        // payload, which exist only if both hold.
        ASSERT_FALSE(merged.has_value());
        ASSERT_EQ(merged.error().kind(), QuarrixError::Kind::DataCorruption);
        EXPECT_EQ(merged.error().data_corruption_payload().filepath, "seg.fast");
        EXPECT_EQ(merged.error().data_corruption_payload().comment, c.message);
    }
}

// Unlike a missing column, which comes back as an error, a missing mapping is a mistake of the
// caller and panics. The test schema has a facet field, so an empty map is enough to cause it.
TEST(FastFieldMergerTest, FacetFieldWithoutTermOrdinalMappingStopsTheMerge) {
    const std::vector<FastSegment> segments{fast_segment({{.facets = {1}}})};
    const std::vector<MergeSegment> merged = views(segments);
    TermOrdinalMappings none;
    MemoryFile out;
    CompositeFastFieldSerializer serializer(std::make_unique<MemoryFileWriter>(out));
    EXPECT_EQ(panic_message([&] {
                  (void)write_merged_fast_fields(fastfield_testing::test_schema(), merged,
                                                 get_doc_id_from_concatenated_data(merged), none,
                                                 serializer);
              }),
              "Logic Error in Quarrix (Please report). Facet field should have required "
              "a`term_ordinal_mapping`.");
}

}  // namespace
}  // namespace quarrix
