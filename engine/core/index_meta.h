// The records behind meta.json: index settings, the committed segments, the schema and the
// stamp of the last commit; their exact text form, reading and writing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/compressor.h"
#include "engine/core/error.h"
#include "engine/core/segment_meta.h"
#include "engine/schema/schema.h"

namespace quarrix {

class Directory;

enum class Order { Asc, Desc };

struct IndexSortByField {
    std::string field;  // The name of a fast field.
    Order order = Order::Asc;

    friend bool operator==(const IndexSortByField&, const IndexSortByField&) = default;
};

// Fixed when the index is created.
struct IndexSettings {
    std::optional<IndexSortByField> sort_by_field;
    Compressor docstore_compression = DEFAULT_COMPRESSOR;

    friend bool operator==(const IndexSettings&, const IndexSettings&) = default;
};

struct IndexMeta {
    IndexSettings index_settings;
    std::vector<SegmentMeta> segments;
    Schema schema;
    Opstamp opstamp = 0;
    std::optional<std::string> payload;

    // The pretty-printed text of meta.json, without the final newline.
    std::string to_text() const;
    // Parses meta.json's text and registers every segment (their temporary stores forgotten).
    // The error is the JSON reader's message.
    static Result<IndexMeta, JsonError> deserialize(std::string_view text,
                                                    const SegmentMetaRegistry& registry);
};

// Reads meta.json from the directory and registers its segments.
Result<IndexMeta> load_metas(const Directory& directory, const SegmentMetaRegistry& registry);
// The same from meta.json's bytes, read already.
Result<IndexMeta> parse_metas(std::span<const uint8_t> bytes, const SegmentMetaRegistry& registry);
// Syncs the folder (so the segment files it names are on disk first), then replaces meta.json.
Result<void> save_metas(const IndexMeta& meta, const Directory& directory);
// The first meta.json of a new index: no segments, stamp 0, no payload.
Result<void> save_new_metas(const Schema& schema,
                            const IndexSettings& settings,
                            const Directory& directory);

}  // namespace quarrix
