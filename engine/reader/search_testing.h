// Committed indexes for search tests: segments written through the segment writer, deletes
// written as their `.del` file, and a meta.json naming exactly the segments given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/bitset.h"
#include "engine/core/index.h"
#include "engine/core/index_meta.h"
#include "engine/indexer/segment_testing.h"
#include "engine/schema/document.h"
#include "engine/schema/schema.h"

namespace quarrix::testing {

// One text field, "name": indexed with frequencies by the default analyzer, and stored.
inline Schema name_schema() {
    SchemaBuilder builder;
    builder.add_text_field(
        "name", TextOptions{TextFieldIndexing{IndexRecordOption::Freq, true, "default"}, true});
    return std::move(builder).build();
}

// The segment with `deleted` gone as of `delete_opstamp`, written as its `.del` file.
inline SegmentMeta with_deletes(const Segment& segment,
                                const std::vector<DocId>& deleted,
                                Opstamp delete_opstamp) {
    BitSet alive = BitSet::with_max_value_and_full(segment.meta().max_doc());
    for (DocId doc : deleted) {
        alive.remove(doc);
    }
    const Segment with_deletes =
        segment.with_delete_meta(static_cast<uint32_t>(deleted.size()), delete_opstamp);
    auto file =
        std::make_unique<WriteHandle>(with_deletes.open_write(SegmentFileKind::Delete).value());
    EXPECT_TRUE(alive.serialize(*file).has_value());
    EXPECT_TRUE(terminate(std::move(file)).has_value());
    return with_deletes.meta();
}

// A segment of documents named `names[i]`; `deleted` are gone as of `delete_opstamp`.
inline SegmentMeta write_named_segment(const Index& index,
                                       const std::vector<std::string>& names,
                                       const std::vector<DocId>& deleted = {},
                                       Opstamp delete_opstamp = 1000) {
    const Field name = index.schema().get_field("name").value();
    std::vector<Document> documents;
    for (const std::string& text : names) {
        documents.emplace_back(std::vector<FieldValue>{FieldValue{name, Value::str(text)}});
    }
    const Segment segment = segment_testing::write_segment(index, documents).segment;
    if (deleted.empty()) {
        return segment.meta();
    }
    return with_deletes(segment, deleted, delete_opstamp);
}

// Commits exactly these segments.
inline void commit_segments(const Index& index,
                            std::vector<SegmentMeta> segments,
                            Opstamp opstamp) {
    IndexMeta meta;
    meta.schema = index.schema();
    meta.segments = std::move(segments);
    meta.opstamp = opstamp;
    ASSERT_TRUE(save_metas(meta, index.directory()).has_value());
}

}  // namespace quarrix::testing
