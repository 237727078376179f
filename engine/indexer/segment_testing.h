// Tests only: an index in a temporary folder and one segment written from documents through
// the segment writer, ready for a segment reader.
#pragma once

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/index.h"
#include "engine/core/segment_reader.h"
#include "engine/directory/mmap_directory.h"
#include "engine/indexer/segment_writer.h"

namespace quarrix::segment_testing {

// An empty index in `folder` with the given settings.
inline Index make_index(const std::filesystem::path& folder,
                        const Schema& schema,
                        const IndexSettings& settings = {}) {
    MmapDirectory mmap = MmapDirectory::open(folder).value();
    ManagedDirectory directory = ManagedDirectory::wrap(mmap.box_clone()).value();
    EXPECT_TRUE(save_new_metas(schema, settings, directory).has_value());
    IndexMeta meta;
    meta.index_settings = settings;
    meta.schema = schema;
    return Index::open_from_metas(std::move(directory), meta, SegmentMetaRegistry());
}

struct WrittenSegment {
    // With its max_doc.
    Segment segment;
    // By final document id.
    std::vector<Opstamp> opstamps;
};

inline constexpr size_t TEST_MEMORY_BUDGET = 10'000'000;

// Document i gets opstamp 100 + i.
inline WrittenSegment write_segment(const Index& index, const std::vector<Document>& documents) {
    Segment segment = index.new_segment();
    auto writer = SegmentWriter::for_segment(TEST_MEMORY_BUDGET, segment, index.schema());
    EXPECT_TRUE(writer.has_value()) << writer.error().display();
    for (size_t i = 0; i < documents.size(); ++i) {
        const auto added = writer->add_document(AddOperation{100 + i, documents[i]});
        EXPECT_TRUE(added.has_value()) << added.error().display();
    }
    const DocId max_doc = writer->max_doc();
    auto opstamps = std::move(*writer).finalize();
    EXPECT_TRUE(opstamps.has_value()) << opstamps.error().display();
    return WrittenSegment{segment.with_max_doc(max_doc), std::move(*opstamps)};
}

inline SegmentReader open_reader(const Segment& segment) {
    auto reader = SegmentReader::open(segment);
    EXPECT_TRUE(reader.has_value()) << reader.error().display();
    return std::move(*reader);
}

// Every term of the field, as value bytes, in dictionary order.
inline std::vector<std::vector<uint8_t>> field_terms(const SegmentReader& reader, Field field) {
    const auto inverted = reader.inverted_index(field);
    EXPECT_TRUE(inverted.has_value()) << inverted.error().display();
    std::vector<std::vector<uint8_t>> terms;
    auto stream = (*inverted)->term_dictionary().stream_terms();
    while (stream.step()) {
        terms.emplace_back(stream.current_key().begin(), stream.current_key().end());
    }
    return terms;
}

}  // namespace quarrix::segment_testing
