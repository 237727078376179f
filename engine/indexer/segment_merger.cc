/*
 * Opens the segments of a merge, fixes the order of their readers and writes one new segment in a
 * fixed sequence of steps. One document id mapping is computed first and shared by norms,
 * postings, fast fields and store, so that a new id means the same document throughout. Norms are
 * closed before the postings step reads them back, and postings precede fast fields, which need
 * the term ordinal mappings they return. A reader's position in the list is its segment ordinal,
 * so the list must not be reordered once the mapping exists.
 */
#include "engine/indexer/segment_merger.h"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "engine/common/log.h"
#include "engine/fieldnorm/fieldnorm_readers.h"
#include "engine/indexer/fast_field_merger.h"
#include "engine/indexer/merge_step_timer.h"
#include "engine/indexer/postings_merger.h"
#include "engine/indexer/store_merger.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::indexer::merger";

// One byte per new document, in new-id order, for every field that keeps norms.
Result<void> write_fieldnorms(const Schema& schema,
                              std::span<const SegmentReader> readers,
                              const MergeDocIdMapping& mapping,
                              FieldNormsSerializer serializer) {
    std::vector<FieldNormReader> fieldnorms;
    std::vector<uint8_t> column;
    for (uint32_t id = 0; id < schema.num_fields(); ++id) {
        const Field field(id);
        if (!schema.get_field_entry(field).has_fieldnorms()) {
            continue;
        }
        // Refilled per field with one reader per segment, in ordinal order, because the mapping's
        // entries index this list by `segment_ord`.
        fieldnorms.clear();
        for (const SegmentReader& reader : readers) {
            fieldnorms.push_back(QX_TRY(reader.get_fieldnorms_reader(field)));
        }
        column.clear();
        column.reserve(mapping.len());
        for (const MergedDoc& entry : mapping.entries()) {
            // The norm byte is copied as it is. Entries (0, 0), (0, 2), (1, 0) append the bytes of
            // segment 0's documents 0 and 2, then of segment 1's document 0.
            column.push_back(fieldnorms[entry.segment_ord].fieldnorm_id(entry.doc_id));
        }
        QX_TRY(serializer.serialize_field(field, column));
    }
    QX_TRY(std::move(serializer).close());
    return {};
}

// Readers in the order of their minimum sort value; a stable sort, so equal minimums keep the
// order the segments were given in.
Result<std::vector<SegmentReader>> sort_readers_by_min_sort_field(
    const Schema& schema,
    const IndexSortByField& sort_by_field,
    std::vector<SegmentReader> readers,
    std::span<const MergeSegment> views) {
    const auto columns = QX_TRY(get_reader_with_sort_field_accessor(schema, sort_by_field, views));
    std::vector<SegmentReader> sorted;
    sorted.reserve(readers.size());
    for (const size_t position : order_by_min_sort_value(columns, sort_by_field.order)) {
        // The views were built from these readers in the same order, so a position among the
        // columns is also one in `readers`.
        sorted.push_back(std::move(readers[position]));
    }
    return sorted;
}

// A view keeps an address obtained from its reader and must not outlive it. That is why write()
// builds new views after opening has reordered the readers.
std::vector<MergeSegment> views_of(std::span<const SegmentReader> readers) {
    std::vector<MergeSegment> views;
    views.reserve(readers.size());
    for (const SegmentReader& reader : readers) {
        // Stays empty for a reader without an alive bit set, which is different from a set with no
        // bit left.
        std::optional<ReadOnlyBitSet> alive;
        if (reader.alive_bitset()) {
            alive = reader.alive_bitset()->bitset();
        }
        views.push_back(
            MergeSegment{reader.max_doc(), reader.num_docs(), std::move(alive),
                         &reader.fast_fields(), reader.store_file(),
                         segment_file_name(reader.segment_id(), SegmentFileKind::FastFields, 0)});
    }
    return views;
}

}  // namespace

Result<uint32_t> merged_doc_count(std::span<const uint32_t> num_docs) {
    uint64_t total = 0;
    for (const uint32_t count : num_docs) {
        total += count;
    }
    if (total >= MAX_DOC_LIMIT) {
        return Err{QuarrixError::invalid_argument(fmt::format(
            "The segment resulting from this merge would have {} docs,which exceeds the limit {}.",
            total, MAX_DOC_LIMIT))};
    }
    // The limit itself is refused, so at most 2,147,483,647 arrives here and the narrowing loses
    // nothing.
    return static_cast<uint32_t>(total);
}

Result<IndexMerger> IndexMerger::open(Schema schema,
                                      IndexSettings settings,
                                      std::span<const Segment> segments) {
    // One empty entry per segment satisfies the length check and narrows nothing.
    return open_with_custom_alive_set(std::move(schema), std::move(settings), segments,
                                      std::vector<std::optional<AliveBitSet>>(segments.size()));
}

Result<IndexMerger> IndexMerger::open_with_custom_alive_set(
    Schema schema,
    IndexSettings settings,
    std::span<const Segment> segments,
    std::vector<std::optional<AliveBitSet>> alive_sets) {
    // Pairing lists of different lengths would silently leave segments out of the merge.
    if (alive_sets.size() != segments.size()) {
        return Err{QuarrixError::invalid_argument(
            fmt::format("A merge of {} segments was given {} alive sets: one for each segment.",
                        segments.size(), alive_sets.size()))};
    }
    std::vector<SegmentReader> readers;
    std::vector<uint32_t> num_docs;
    for (size_t i = 0; i < segments.size(); ++i) {
        // Skipping by index keeps `segments[i]` and `alive_sets[i]` paired, but reader positions
        // may differ from segment positions from here on. A segment emptied by its alive set alone
        // still gets a reader.
        if (segments[i].meta().num_docs() == 0) {
            continue;
        }
        readers.push_back(QX_TRY(
            SegmentReader::open_with_custom_alive_set(segments[i], std::move(alive_sets[i]))));
        // Taken from the reader, not the metadata, since the alive set may have lowered the count.
        num_docs.push_back(readers.back().num_docs());
    }
    if (settings.sort_by_field) {
        const std::vector<MergeSegment> views = views_of(readers);
        // Moving the vector keeps its elements where they are, so the addresses in `views` still
        // hold while the sort columns are read. `num_docs` keeps the old order, which does not
        // matter to a sum.
        readers = QX_TRY(sort_readers_by_min_sort_field(schema, *settings.sort_by_field,
                                                        std::move(readers), views));
    }
    const uint32_t max_doc = QX_TRY(merged_doc_count(num_docs));
    return IndexMerger(std::move(schema), std::move(settings), std::move(readers), max_doc);
}

std::vector<MergeSegment> IndexMerger::segment_views() const {
    return views_of(readers_);
}

Result<uint32_t> IndexMerger::write(SegmentSerializer serializer) && {
    const std::vector<MergeSegment> views = segment_views();
    const MergeDocIdMapping mapping =
        QX_TRY(merge_doc_id_mapping(schema_, settings_.sort_by_field, views));

    // Taken out of the serializer so that it can be closed on its own while the other outputs stay
    // open.
    if (std::optional<FieldNormsSerializer> fieldnorms =
            serializer.extract_fieldnorms_serializer()) {
        QX_LOG(Level::Debug, LOG_TARGET, "write-fieldnorms");
        QX_TRY(write_fieldnorms(schema_, readers_, mapping, std::move(*fieldnorms)));
    }

    QX_LOG(Level::Debug, LOG_TARGET, "write-postings");
    // These are the norms just written, indexed by new document id, not those of the source
    // segments.
    const FileSlice fieldnorms_file =
        QX_TRY(serializer.segment().open_read(SegmentFileKind::FieldNorms));
    const FieldNormReaders new_fieldnorms = QX_TRY(FieldNormReaders::open(fieldnorms_file));
    TermOrdinalMappings term_ordinal_mappings = QX_TRY(write_merged_postings(
        schema_, readers_, mapping, new_fieldnorms, serializer.postings_serializer()));

    QX_LOG(Level::Debug, LOG_TARGET, "write-fastfields");
    {
        // The enclosing block ends the timer's life together with the step it measures.
        const MergeStepTimer timer("write-fast-fields");
        QX_TRY(write_merged_fast_fields(schema_, views, mapping, term_ordinal_mappings,
                                        serializer.fast_field_serializer()));
    }

    QX_LOG(Level::Debug, LOG_TARGET, "write-storagefields");
    {
        const MergeStepTimer timer("write-storable-fields");
        QX_TRY(write_merged_store(views, mapping, serializer.store_writer()));
    }

    QX_LOG(Level::Debug, LOG_TARGET, "close-serializer");
    QX_TRY(std::move(serializer).close());
    return max_doc_;
}

}  // namespace quarrix
