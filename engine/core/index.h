// The handle through which everything reaches an index folder, and Segment, which couples it
// with one segment's description to open that segment's files.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/executor.h"
#include "engine/core/index_meta.h"
#include "engine/core/segment_meta.h"
#include "engine/directory/managed_directory.h"
#include "engine/schema/schema.h"
#include "engine/tokenizer/tokenizer_manager.h"

namespace quarrix {

class Segment;
struct IndexReaderBuilder;

// Cheap to copy: copies share the schema, the executor, the tokenizer registry and the
// segment-meta registry, and each holds its own handle on the same managed directory.
class Index {
  public:
    // A new index in an existing folder; refused where meta.json already exists, and then
    // nothing is written.
    static Result<Index> create_in_dir(const std::filesystem::path& folder, Schema schema);
    static Result<Index> open_in_dir(const std::filesystem::path& folder);
    // Whether the directory holds meta.json.
    static Result<bool, OpenReadError> exists(const Directory& directory);
    static Index open_from_metas(ManagedDirectory directory,
                                 const IndexMeta& meta,
                                 SegmentMetaRegistry registry);

    // A reader builder over a copy of this index, with the default settings.
    IndexReaderBuilder reader_builder() const;

    // A segment with a fresh id, no documents, registered while it is held.
    Segment new_segment() const;
    // Reads meta.json again (never a cached copy) and returns its segments.
    Result<std::vector<SegmentMeta>> searchable_segment_metas() const;

    const Schema& schema() const { return schema_; }
    const IndexSettings& settings() const { return settings_; }
    const TokenizerManager& tokenizers() const { return tokenizers_; }
    const ManagedDirectory& directory() const { return directory_; }
    const SegmentMetaRegistry& segment_meta_registry() const { return registry_; }
    const Executor& search_executor() const { return executor_; }

  private:
    Index(IndexSettings settings,
          ManagedDirectory directory,
          Schema schema,
          Executor executor,
          TokenizerManager tokenizers,
          SegmentMetaRegistry registry)
        : settings_(std::move(settings)),
          directory_(std::move(directory)),
          schema_(std::move(schema)),
          executor_(std::move(executor)),
          tokenizers_(std::move(tokenizers)),
          registry_(std::move(registry)) {}

    IndexSettings settings_;
    ManagedDirectory directory_;
    Schema schema_;
    Executor executor_;
    TokenizerManager tokenizers_;
    SegmentMetaRegistry registry_;
};

// The settings and schema of an index about to be created.
class IndexBuilder {
  public:
    IndexBuilder& schema(Schema schema);
    IndexBuilder& settings(IndexSettings settings);
    const IndexSettings& index_settings() const { return settings_; }
    // The schema, or IndexBuilderMissingArgument("schema").
    Result<Schema> get_expect_schema() const;
    // A new index with these settings, as Index::create_in_dir makes one with the defaults.
    Result<Index> create_in_dir(const std::filesystem::path& folder) const;

  private:
    IndexSettings settings_;
    std::optional<Schema> schema_;
};

class Segment {
  public:
    Segment(Index index, SegmentMeta meta) : index_(std::move(index)), meta_(std::move(meta)) {}

    const SegmentId& id() const { return meta_.id(); }
    const SegmentMeta& meta() const { return meta_; }
    const Index& index() const { return index_; }
    const Schema& schema() const { return index_.schema(); }

    Segment with_max_doc(uint32_t max_doc) const;
    Segment with_delete_meta(uint32_t num_deleted_docs, Opstamp opstamp) const;

    // The file of that kind, footer checked and stripped.
    Result<FileSlice, OpenReadError> open_read(SegmentFileKind kind) const;
    // The same, with the body's CRC-32 compared with the footer's (DataCorruption naming the
    // file): for files read whole anyway.
    Result<FileSlice> open_read_verified(SegmentFileKind kind) const;
    // Compares the CRC-32 of every file of the segment with its footer, so that a merge never
    // rewrites damage under a valid footer; `.pos` only when present (it is optional).
    Result<void> verify_files() const;
    // Creates the file of that kind; its name is listed as managed before it exists.
    Result<WriteHandle, OpenWriteError> open_write(SegmentFileKind kind) const;
    // The same, left for the writer to make durable with the directory's sync_files.
    Result<WriteHandle, OpenWriteError> open_write_unsynced(SegmentFileKind kind) const;

  private:
    Index index_;
    SegmentMeta meta_;
};

}  // namespace quarrix
