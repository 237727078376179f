// Helpers shared by the merge tests: segments reduced to their fast fields and alive sets,
// written in memory with the segment writer's fast-field writers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/bitset.h"
#include "engine/common/io.h"
#include "engine/common/memory_file_testing.h"
#include "engine/directory/composite_file.h"
#include "engine/fastfield/fast_field_readers.h"
#include "engine/fastfield/fast_fields_writer.h"
#include "engine/fastfield/fastfield_testing.h"
#include "engine/fastfield/serializer.h"
#include "engine/indexer/merge_doc_id_mapping.h"
#include "engine/store/store_test_util.h"

namespace quarrix::merge_testing {

using fastfield_testing::TestField;

using store_test::alive_set;

// A document of fastfield_testing::test_schema(), by its fast fields.
struct FastDoc {
    uint64_t price = 0;
    std::vector<int64_t> multi = {};
    // Term ordinals of the facet field, ascending.
    std::vector<uint64_t> facets = {};
    // Empty means the document gets no value at all for the bytes field, not a value of length
    // zero.
    std::string bytes = {};
};

// Takes the bytes by value because the opened file keeps them; a caller that still needs them
// passes a copy.
inline FastFieldReaders open_fast_file(const Schema& schema, std::vector<uint8_t> bytes) {
    auto composite = CompositeFile::open(FileSlice::from_vec(std::move(bytes)));
    EXPECT_TRUE(composite.has_value()) << composite.error().display();
    return FastFieldReaders(schema, std::move(composite).value());
}

// One segment as the fast-field step sees it.
struct FastSegment {
    FastFieldReaders fast_fields;
    uint32_t max_doc = 0;
    std::optional<ReadOnlyBitSet> alive;
    // The `.fast` file the readers read.
    std::vector<uint8_t> file = {};

    // The view points at this segment's own fast_fields, so the segment must outlive the view and
    // must not be moved while the view is in use. The document count comes from the alive set when
    // there is one: five documents with two deleted give max_doc 5 and num_docs 3.
    MergeSegment view() const {
        const uint32_t num_docs = alive ? static_cast<uint32_t>(alive->len()) : max_doc;
        return MergeSegment{max_doc, num_docs, alive, &fast_fields, FileSlice::empty(), "seg.fast"};
    }
};

// The segment's facet field holds `num_facet_terms` terms; its documents' ordinals must be
// below that.
inline FastSegment fast_segment(const std::vector<FastDoc>& docs,
                                const std::vector<DocId>& deleted = {},
                                uint64_t num_facet_terms = 16) {
    const Schema schema = fastfield_testing::test_schema();
    FastFieldsWriter writers = FastFieldsWriter::from_schema(schema);
    for (const FastDoc& doc : docs) {
        std::vector<FieldValue> values{{Field(TestField::U64_SINGLE), Value::u64(doc.price)}};
        for (const int64_t value : doc.multi) {
            values.push_back({Field(TestField::I64_MULTI), Value::i64(value)});
        }
        if (!doc.bytes.empty()) {
            values.push_back(
                {Field(TestField::BYTES_FAST),
                 Value::bytes(std::vector<uint8_t>(doc.bytes.begin(), doc.bytes.end()))});
        }
        EXPECT_TRUE(writers.add_document(Document(std::move(values))).has_value());
        // Facet values are given as term ordinals, so they bypass add_document and go to the
        // field's writer directly. They are added after this document and before the next one,
        // which is what ties them to it.
        for (const uint64_t ordinal : doc.facets) {
            writers.get_multivalue_writer_mut(Field(TestField::FACET))->add_val(ordinal);
        }
    }
    // Serializing translates facet ordinals through a map. This one sends each ordinal to itself,
    // so the file holds the ordinals as the test gave them; with the default of 16 terms it covers
    // 0 to 15.
    TermOrdinalMap identity;
    for (uint64_t ordinal = 0; ordinal < num_facet_terms; ++ordinal) {
        identity.emplace(ordinal, ordinal);
    }
    MemoryFile file;
    CompositeFastFieldSerializer serializer(std::make_unique<MemoryFileWriter>(file));
    EXPECT_TRUE(writers.serialize(serializer, {{Field(TestField::FACET), identity}}, std::nullopt)
                    .has_value());
    EXPECT_TRUE(std::move(serializer).close().has_value());
    // Stays empty when nothing is deleted, so that tests also cover segments that have no alive
    // set.
    std::optional<ReadOnlyBitSet> alive;
    if (!deleted.empty()) {
        alive = alive_set(static_cast<uint32_t>(docs.size()), deleted);
    }
    // The members are initialized from left to right, so the readers get their copy of the bytes
    // before the last member moves them out of the file. Swapping the two would hand the readers
    // an emptied vector.
    return FastSegment{open_fast_file(schema, file.bytes), static_cast<uint32_t>(docs.size()),
                       std::move(alive), std::move(file.bytes)};
}

// Each view points into its element of `segments`, so that vector must stay alive and must not be
// reallocated while the views are used.
inline std::vector<MergeSegment> views(const std::vector<FastSegment>& segments) {
    std::vector<MergeSegment> out;
    for (const FastSegment& segment : segments) {
        out.push_back(segment.view());
    }
    return out;
}

}  // namespace quarrix::merge_testing
