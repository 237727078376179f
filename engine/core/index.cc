/*
 * Creates and opens an index in a folder, and gives access to the files of its segments. Creating
 * and opening both wrap the memory-mapped directory in a ManagedDirectory and end in
 * open_from_metas; creating saves new metas first, while opening loads the existing ones. A
 * Segment pairs the index with one segment's meta: the meta turns a file kind into a relative
 * path, and the index's directory acts on that path.
 */
#include "engine/core/index.h"

#include "engine/core/index_reader_builder.h"
#include "engine/directory/mmap_directory.h"

namespace quarrix {

Result<Index> Index::create_in_dir(const std::filesystem::path& folder, Schema schema) {
    IndexBuilder builder;
    builder.schema(std::move(schema));
    return builder.create_in_dir(folder);
}

Result<Index> IndexBuilder::create_in_dir(const std::filesystem::path& folder) const {
    MmapDirectory mmap = QX_TRY(MmapDirectory::open(folder));
    // Has to come before save_new_metas, so that a folder that already holds an index is refused
    // before new metas are saved.
    if (QX_TRY(Index::exists(mmap))) {
        return Err{QuarrixError::index_already_exists()};
    }
    ManagedDirectory directory = QX_TRY(ManagedDirectory::wrap(mmap.box_clone()));
    // A builder without a schema fails here, before any metas are saved.
    const Schema checked_schema = QX_TRY(get_expect_schema());
    const IndexSettings settings = settings_;
    QX_TRY(save_new_metas(checked_schema, settings, directory));

    // Built from the same schema and settings that were just saved, so nothing is read back.
    IndexMeta meta;
    meta.index_settings = settings;
    meta.schema = checked_schema;
    return Index::open_from_metas(std::move(directory), meta, SegmentMetaRegistry());
}

Result<Index> Index::open_in_dir(const std::filesystem::path& folder) {
    MmapDirectory mmap = QX_TRY(MmapDirectory::open(folder));
    ManagedDirectory directory = QX_TRY(ManagedDirectory::wrap(mmap.box_clone()));
    SegmentMetaRegistry registry;
    // The registry used for loading is the one moved into the index below, so the two must not be
    // separate objects.
    const IndexMeta meta = QX_TRY(load_metas(directory, registry));
    return open_from_metas(std::move(directory), meta, std::move(registry));
}

// Looks for the meta file without reading it, so a folder with an unreadable meta file still
// counts as holding an index.
Result<bool, OpenReadError> Index::exists(const Directory& directory) {
    return directory.exists(std::string(META_FILEPATH));
}

// An index starts with a single-threaded executor and a default TokenizerManager, whether created
// or opened.
Index Index::open_from_metas(ManagedDirectory directory,
                             const IndexMeta& meta,
                             SegmentMetaRegistry registry) {
    return Index(meta.index_settings, std::move(directory), meta.schema, Executor::single_thread(),
                 TokenizerManager(), std::move(registry));
}

IndexReaderBuilder Index::reader_builder() const {
    return IndexReaderBuilder(*this);
}

Segment Index::new_segment() const {
    return Segment(*this, registry_.new_segment_meta(SegmentId::generate_random(), 0));
}

// Loads the metas again on each call instead of keeping those read when the index was opened.
Result<std::vector<SegmentMeta>> Index::searchable_segment_metas() const {
    return QX_TRY(load_metas(directory_, registry_)).segments;
}

IndexBuilder& IndexBuilder::schema(Schema schema) {
    schema_ = std::move(schema);
    return *this;
}

IndexBuilder& IndexBuilder::settings(IndexSettings settings) {
    settings_ = std::move(settings);
    return *this;
}

Result<Schema> IndexBuilder::get_expect_schema() const {
    if (!schema_) {
        return Err{QuarrixError::index_builder_missing_argument("schema")};
    }
    // Returns a copy, so the builder keeps its schema and can create another index.
    return *schema_;
}

// Gives a new Segment and leaves this one with its old meta, so callers must go on with the
// returned value.
Segment Segment::with_max_doc(uint32_t max_doc) const {
    return Segment(index_, meta_.with_max_doc(max_doc));
}

Segment Segment::with_delete_meta(uint32_t num_deleted_docs, Opstamp opstamp) const {
    return Segment(index_, meta_.with_delete_meta(num_deleted_docs, opstamp));
}

Result<FileSlice, OpenReadError> Segment::open_read(SegmentFileKind kind) const {
    return index_.directory().open_read(meta_.relative_path(kind));
}

Result<FileSlice> Segment::open_read_verified(SegmentFileKind kind) const {
    return index_.directory().open_read_verified(meta_.relative_path(kind));
}

// Opens each file of the segment with verification and returns the first failure, leaving the
// later kinds unchecked.
Result<void> Segment::verify_files() const {
    for (const SegmentFileKind kind :
         {SegmentFileKind::Postings, SegmentFileKind::Positions, SegmentFileKind::FastFields,
          SegmentFileKind::FieldNorms, SegmentFileKind::Terms, SegmentFileKind::Store,
          SegmentFileKind::Delete}) {
        // Whether a delete file is expected comes from the meta, not from the directory: if the
        // meta records deletes, the file has to open.
        if (kind == SegmentFileKind::Delete && !meta_.has_deletes()) {
            continue;
        }
        // Positions may be absent, so the directory is asked first. A failure of that question is
        // returned as an error, not taken as absence.
        if (kind == SegmentFileKind::Positions &&
            !QX_TRY(index_.directory().exists(meta_.relative_path(kind)))) {
            continue;
        }
        QX_TRY(open_read_verified(kind));
    }
    return {};
}

Result<WriteHandle, OpenWriteError> Segment::open_write(SegmentFileKind kind) const {
    return index_.directory().open_write(meta_.relative_path(kind));
}

Result<WriteHandle, OpenWriteError> Segment::open_write_unsynced(SegmentFileKind kind) const {
    return index_.directory().open_write_unsynced(meta_.relative_path(kind));
}

}  // namespace quarrix
