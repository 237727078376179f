/*
 * Writes the alive documents of several segments into one store, by one of two routes. All source
 * stores are opened first, so one that fails to open stops the merge before anything is written. A
 * trivial mapping then goes segment by segment, stacking or copying each store, while any other
 * mapping draws documents from one iterator per segment in merged order. The first error ends the
 * work and leaves the writer with what it had received; closing the writer is up to the caller.
 */
#include "engine/indexer/store_merger.h"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/common/log.h"
#include "engine/store/reader.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::indexer::merger";

// Whether the store has at least `MIN_BLOCKS_TO_STACK` blocks; counts no further than needed.
Result<bool> has_blocks_to_stack(const StoreReader& store) {
    LayerCursor checkpoints = store.block_checkpoints();
    size_t count = 0;
    // With five blocks the sixth call finds nothing and the answer is false; with six the loop
    // ends without asking for a seventh. A checkpoint that cannot be read is an error, not a short
    // store.
    while (count < MIN_BLOCKS_TO_STACK) {
        std::optional<Result<DocStoreCheckpoint>> item = checkpoints.next();
        if (!item) {
            return false;
        }
        QX_TRY(std::move(*item));
        ++count;
    }
    return true;
}

Result<void> copy_documents(RawDocIter docs, StoreWriter& writer) {
    while (std::optional<Result<OwnedBytes>> doc = docs.next()) {
        const OwnedBytes bytes = QX_TRY(std::move(*doc));
        QX_TRY(writer.store_bytes(bytes.as_slice()));
    }
    return {};
}

Result<void> write_stacked(std::span<const MergeSegment> segments,
                           std::span<const StoreReader> stores,
                           StoreWriter& writer) {
    for (size_t ord = 0; ord < segments.size(); ++ord) {
        const MergeSegment& segment = segments[ord];
        const StoreReader& store = stores[ord];
        // Stacking copies blocks unread, so deleted documents or another compressor rule it out.
        // The block count comes last because it reads checkpoints, which the cheaper tests can
        // spare.
        if (segment.num_docs == segment.max_doc && store.compressor() == writer.compressor() &&
            QX_TRY(has_blocks_to_stack(store))) {
            QX_TRY(writer.stack(store));
        } else {
            QX_TRY(copy_documents(store.iter_raw(segment.alive), writer));
        }
    }
    return {};
}

// Within one segment the order lists old documents in increasing id, so each segment's
// iterator yields exactly the document asked for next.
Result<void> write_in_order(std::span<const MergeSegment> segments,
                            std::span<const StoreReader> stores,
                            const MergeDocIdMapping& mapping,
                            StoreWriter& writer) {
    // Indexed by segment ordinal and kept across the whole loop, so each iterator remembers how
    // far its segment has been read.
    std::vector<RawDocIter> docs;
    docs.reserve(segments.size());
    for (size_t ord = 0; ord < segments.size(); ++ord) {
        docs.push_back(stores[ord].iter_raw(segments[ord].alive));
    }
    for (const MergedDoc& entry : mapping.entries()) {
        // The entry's document id is not used to seek, only to report. An order that broke the
        // rule above would write the wrong documents without an error.
        std::optional<Result<OwnedBytes>> doc = docs.at(entry.segment_ord).next();
        if (!doc) {
            return Err{QuarrixError::data_corruption(fmt::format(
                "unexpected missing document in docstore on merge, doc id {}", entry.doc_id))};
        }
        const OwnedBytes bytes = QX_TRY(std::move(*doc));
        QX_TRY(writer.store_bytes(bytes.as_slice()));
    }
    return {};
}

}  // namespace

Result<void> write_merged_store(std::span<const MergeSegment> segments,
                                const MergeDocIdMapping& mapping,
                                StoreWriter& writer) {
    QX_LOG(Level::Debug, LOG_TARGET, "write-storable-field");
    std::vector<StoreReader> stores;
    stores.reserve(segments.size());
    for (const MergeSegment& segment : segments) {
        stores.push_back(
            QX_TRY(StoreReader::open_for_segment(segment.store_file, segment.max_doc)));
    }
    if (mapping.is_trivial()) {
        QX_LOG(Level::Debug, LOG_TARGET, "trivial-doc-id-mapping");
        return write_stacked(segments, stores, writer);
    }
    QX_LOG(Level::Debug, LOG_TARGET, "non-trivial-doc-id-mapping");
    return write_in_order(segments, stores, mapping, writer);
}

}  // namespace quarrix
