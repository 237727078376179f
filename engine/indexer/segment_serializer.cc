/*
 * Opens a new segment's files as one batch and makes them durable as one batch. for_segment
 * computes the paths, registers them with the managed directory, opens the files and keeps the
 * paths; close() finishes the writers and syncs those same paths. The registered, opened and
 * synced names must therefore agree, which is why the store's kind comes from a single helper.
 */
#include "engine/indexer/segment_serializer.h"

#include <filesystem>
#include <vector>

namespace quarrix {

namespace {

// The handle is not synced on its own: durability comes from sync_files in close().
Result<std::unique_ptr<TerminatingWrite>> open_write(const Segment& segment, SegmentFileKind kind) {
    WriteHandle handle = QX_TRY(segment.open_write_unsynced(kind));
    return std::make_unique<WriteHandle>(std::move(handle));
}

}  // namespace

SegmentSerializer::SegmentSerializer(Segment segment,
                                     StoreWriter store_writer,
                                     CompositeFastFieldSerializer fast_field_serializer,
                                     FieldNormsSerializer fieldnorms_serializer,
                                     InvertedIndexSerializer postings_serializer,
                                     std::vector<std::filesystem::path> paths)
    : segment_(std::move(segment)),
      store_writer_(std::make_unique<StoreWriter>(std::move(store_writer))),
      fast_field_serializer_(
          std::make_unique<CompositeFastFieldSerializer>(std::move(fast_field_serializer))),
      fieldnorms_serializer_(std::move(fieldnorms_serializer)),
      postings_serializer_(
          std::make_unique<InvertedIndexSerializer>(std::move(postings_serializer))),
      paths_(std::move(paths)) {}

namespace {

// Both conditions are needed for the temporary store: sorted and new gives TempStore, sorted and
// merged gives Store, unsorted gives Store either way.
SegmentFileKind store_kind(const Segment& segment, bool is_in_merge) {
    return segment.index().settings().sort_by_field && !is_in_merge ? SegmentFileKind::TempStore
                                                                    : SegmentFileKind::Store;
}

}  // namespace

std::vector<std::filesystem::path> SegmentSerializer::file_paths(const Segment& segment,
                                                                 bool is_in_merge) {
    // A kind opened by for_segment, or inside InvertedIndexSerializer::open, but absent from this
    // list would be left out of both the batch registration and the final sync.
    std::vector<std::filesystem::path> paths;
    for (const SegmentFileKind kind :
         {store_kind(segment, is_in_merge), SegmentFileKind::FastFields,
          SegmentFileKind::FieldNorms, SegmentFileKind::Terms, SegmentFileKind::Postings,
          SegmentFileKind::Positions}) {
        paths.emplace_back(segment.meta().relative_path(kind));
    }
    return paths;
}

Result<SegmentSerializer> SegmentSerializer::for_segment(Segment segment, bool is_in_merge) {
    const IndexSettings& settings = segment.index().settings();
    // The qualification is needed: inside its own initialiser the local already hides the function
    // of the same name.
    const SegmentFileKind store_kind = quarrix::store_kind(segment, is_in_merge);
    // One rewrite of the managed list for the whole segment instead of one per file (none
    // when the names were listed ahead): each rewrite costs a sync and a rename.
    std::vector<std::filesystem::path> paths = file_paths(segment, is_in_merge);
    if (Result<void, IoError> registered =
            segment.index().directory().register_files_as_managed(paths);
        !registered) {
        // The list holds six paths, so front() is valid. The error names the store whichever path
        // caused the failure.
        return Err{QuarrixError(OpenWriteError::io(std::move(registered).error(), paths.front()))};
    }
    // The first open that fails ends the call, and the writers opened before it are dropped
    // without close().
    auto store_write = QX_TRY(open_write(segment, store_kind));
    auto fast_write = QX_TRY(open_write(segment, SegmentFileKind::FastFields));
    CompositeFastFieldSerializer fast_field_serializer(std::move(fast_write));
    auto fieldnorms_write = QX_TRY(open_write(segment, SegmentFileKind::FieldNorms));
    FieldNormsSerializer fieldnorms_serializer =
        FieldNormsSerializer::from_write(std::move(fieldnorms_write));
    InvertedIndexSerializer postings_serializer = QX_TRY(InvertedIndexSerializer::open(segment));
    // Uses of `segment` and `settings` must stay ahead of the return below, which moves the
    // segment away.
    StoreWriter store_writer(std::move(store_write), settings.docstore_compression);
    return SegmentSerializer(std::move(segment), std::move(store_writer),
                             std::move(fast_field_serializer), std::move(fieldnorms_serializer),
                             std::move(postings_serializer), std::move(paths));
}

StoreWriter SegmentSerializer::replace_store_writer(StoreWriter store_writer) {
    // The contents are swapped, not the pointer, so a reference obtained from store_writer() stays
    // valid and now reaches the new writer.
    StoreWriter previous = std::move(*store_writer_);
    *store_writer_ = std::move(store_writer);
    return previous;
}

std::optional<FieldNormsSerializer> SegmentSerializer::extract_fieldnorms_serializer() {
    std::optional<FieldNormsSerializer> taken = std::move(fieldnorms_serializer_);
    // Moving from an optional leaves it engaged; without the reset, close() would close a
    // moved-from serializer and a second call would hand it out.
    fieldnorms_serializer_.reset();
    return taken;
}

Result<void> SegmentSerializer::close() && {
    if (fieldnorms_serializer_) {
        QX_TRY(std::move(*fieldnorms_serializer_).close());
        fieldnorms_serializer_.reset();
    }
    QX_TRY(std::move(*fast_field_serializer_).close());
    QX_TRY(std::move(*postings_serializer_).close());
    QX_TRY(std::move(*store_writer_).close());
    // Comes after the closes, so that the sync covers what they write. The list still includes the
    // field norms when their serializer was taken out, so the taker must close it before calling
    // close().
    QX_TRY(segment_.index().directory().sync_files(paths_));
    return {};
}

}  // namespace quarrix
