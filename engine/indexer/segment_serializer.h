// Owns the output files of one segment while it is written: the document store, the fast
// fields, the field norms and, through the postings serializer, the term dictionaries,
// postings and positions. Files are opened in this order:
//
//   store (.store.temp for a new segment of a sorted index), .fast, .fieldnorm, .term, .idx,
//   .pos
//
// and closed by close() in this one: .fieldnorm (unless taken out), .fast, .term/.idx/.pos,
// store. Closing a file does not wait for stable storage: close() then syncs the six
// together, which costs about one sync instead of six in a row.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/index.h"
#include "engine/fastfield/serializer.h"
#include "engine/fieldnorm/fieldnorms_serializer.h"
#include "engine/postings/serializer.h"
#include "engine/store/writer.h"

namespace quarrix {

// Used by the one thread that writes the segment (an indexing worker or a merge); consumed by
// close. Dropped without close, it leaves its files without their footers.
class SegmentSerializer {
  public:
    // A merged segment writes `.store` directly, even for a sorted index: its documents come
    // in their final order.
    static Result<SegmentSerializer> for_segment(Segment segment, bool is_in_merge);
    // The files for_segment creates, in its order.
    static std::vector<std::filesystem::path> file_paths(const Segment& segment, bool is_in_merge);

    const Segment& segment() const { return segment_; }
    StoreWriter& store_writer() { return *store_writer_; }
    // Puts `store_writer` in place of the current one and hands the current one back.
    StoreWriter replace_store_writer(StoreWriter store_writer);
    CompositeFastFieldSerializer& fast_field_serializer() { return *fast_field_serializer_; }
    InvertedIndexSerializer& postings_serializer() { return *postings_serializer_; }
    // The field-norms serializer, once; none after that. close() then leaves it to its taker.
    std::optional<FieldNormsSerializer> extract_fieldnorms_serializer();
    // The store writer's buffers.
    size_t mem_usage() const { return store_writer_->mem_usage(); }

    // Closes every file in the order above, then makes them all durable; the first failure
    // ends the call as IoError.
    Result<void> close() &&;

  private:
    SegmentSerializer(Segment segment,
                      StoreWriter store_writer,
                      CompositeFastFieldSerializer fast_field_serializer,
                      FieldNormsSerializer fieldnorms_serializer,
                      InvertedIndexSerializer postings_serializer,
                      std::vector<std::filesystem::path> paths);

    Segment segment_;
    // Behind pointers so that the serializer can move while writers borrow them.
    std::unique_ptr<StoreWriter> store_writer_;
    std::unique_ptr<CompositeFastFieldSerializer> fast_field_serializer_;
    std::optional<FieldNormsSerializer> fieldnorms_serializer_;
    std::unique_ptr<InvertedIndexSerializer> postings_serializer_;
    // The files opened above, synced by close().
    std::vector<std::filesystem::path> paths_;
};

}  // namespace quarrix
