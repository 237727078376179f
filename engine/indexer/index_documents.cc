#include "engine/indexer/index_documents.h"

#include <optional>
#include <vector>

#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/indexer/delete_application.h"
#include "engine/indexer/free_heap.h"
#include "engine/indexer/segment_writer.h"

namespace quarrix {
namespace {

constexpr std::string_view LOG_TARGET = "quarrix::indexer::index_writer";
// Room kept for the batch that crosses the limit: the check comes only between batches.
constexpr size_t MARGIN_IN_BYTES = 1'000'000;

}  // namespace

Result<void> index_documents(size_t memory_budget,
                             Segment segment,
                             AddBatchIterator& batches,
                             const SegmentUpdater& updater,
                             DeleteCursor delete_cursor) {
    const Schema schema = segment.schema();
    std::optional<SegmentWriter> writer =
        QX_TRY(SegmentWriter::for_segment(memory_budget, segment, schema));
    while (std::optional<AddBatch> batch = batches.next()) {
        for (AddOperation& operation : *batch) {
            QX_TRY(writer->add_document(std::move(operation)));
        }
        if (writer->mem_usage() >= memory_budget - MARGIN_IN_BYTES) {
            QX_LOG(Level::Info, LOG_TARGET,
                   "Buffer limit reached, flushing segment with maxdoc={}.", writer->max_doc());
            break;
        }
    }
    if (!updater.is_alive()) {
        return {};
    }
    const DocId max_doc = writer->max_doc();
    QX_CHECK(max_doc > 0, "assertion failed: max_doc > 0");
    // A small segment (a commit of a few names) skips the release below: it freed little, and
    // the release would only lengthen the commit.
    const bool large = writer->mem_usage() >= memory_budget / 4;
    const std::vector<Opstamp> doc_opstamps = QX_TRY(std::move(*writer).finalize());
    // The buffers go back before the wait for the segment updater below, which can be long
    // while it commits or swaps in a merge.
    writer.reset();
    if (large) {
        release_free_heap();
    }
    const Segment finished = segment.with_max_doc(max_doc);
    std::optional<BitSet> alive = QX_TRY(apply_deletes(finished, delete_cursor, doc_opstamps));
    finished.meta().forget_temp_store();
    return std::move(updater.schedule_add_segment(
                         SegmentEntry(finished.meta(), std::move(alive), std::move(delete_cursor))))
        .wait();
}

}  // namespace quarrix
