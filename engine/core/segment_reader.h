// Read access to one committed segment: its component files opened once and kept as views of
// the mapped files, per-field inverted indexes opened on first use, the document store's
// file and the alive documents.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "engine/common/owned_bytes.h"
#include "engine/common/sync.h"
#include "engine/core/alive_bitset.h"
#include "engine/core/error.h"
#include "engine/core/index.h"
#include "engine/core/inverted_index_reader.h"
#include "engine/core/segment_id.h"
#include "engine/directory/composite_file.h"
#include "engine/fastfield/fast_field_readers.h"
#include "engine/fieldnorm/fieldnorm_readers.h"
#include "engine/schema/schema.h"

namespace quarrix {

// The alive ids of a segment in increasing order.
class DocIdsAlive {
  public:
    std::optional<DocId> next();

  private:
    friend class SegmentReader;
    DocIdsAlive(const AliveBitSet* alive, DocId max_doc) : alive_(alive), max_doc_(max_doc) {}

    // Borrowed from the segment reader, which must outlive the walk.
    const AliveBitSet* alive_;
    DocId max_doc_;
    // Without a set: the next id. With one: the next word and the bits of the current one not
    // yet given.
    DocId doc_ = 0;
    size_t word_index_ = 0;
    uint64_t word_bits_ = 0;
};

// Shared by every thread that reads the segment; copies are cheap and share everything.
// All of it is immutable except the inverted-index cache, whose map sits behind its own
// reader-writer lock: a lookup takes the read lock, a miss builds the reader with no lock held
// and takes the write lock only to insert it.
class SegmentReader {
  public:
    static Result<SegmentReader> open(const Segment& segment);
    // `custom_alive` narrows the segment's alive documents further; its max_value must be the
    // segment's max_doc (InvalidArgument otherwise).
    static Result<SegmentReader> open_with_custom_alive_set(
        const Segment& segment, std::optional<AliveBitSet> custom_alive);

    // A field no document of the segment holds, or one that is not indexed, gives an empty
    // reader that is not cached.
    Result<std::shared_ptr<const InvertedIndexReader>> inverted_index(Field field) const;

    // The field's norms. SchemaError "Field norm not found for field {:?}. Was the field set to
    // record norm during indexing?" when the segment kept none for it.
    Result<FieldNormReader> get_fieldnorms_reader(Field field) const;

    // Walks the alive documents; the reader must outlive the walk.
    DocIdsAlive doc_ids_alive() const { return DocIdsAlive(alive_ ? &*alive_ : nullptr, max_doc_); }

    uint32_t max_doc() const { return max_doc_; }
    uint32_t num_docs() const { return num_docs_; }
    uint32_t num_deleted_docs() const { return max_doc_ - num_docs_; }
    bool has_deletes() const { return num_deleted_docs() > 0; }
    const std::optional<AliveBitSet>& alive_bitset() const { return alive_; }
    bool is_doc_deleted(DocId doc) const { return alive_ && alive_->is_deleted(doc); }
    const SegmentId& segment_id() const { return segment_id_; }
    std::optional<Opstamp> delete_opstamp() const { return delete_opstamp_; }
    const Schema& schema() const { return schema_; }
    const FastFieldReaders& fast_fields() const { return *fast_fields_; }
    const FieldNormReaders& fieldnorm_readers() const { return fieldnorm_readers_; }
    // The `.store` file without its footer; open a StoreReader on it.
    const FileSlice& store_file() const { return store_file_; }

  private:
    using Cache = RwLock<std::unordered_map<Field, std::shared_ptr<const InvertedIndexReader>>>;

    struct Parts;
    explicit SegmentReader(Parts parts);

    std::shared_ptr<Cache> inverted_index_cache_ = std::make_shared<Cache>();
    SegmentId segment_id_;
    std::optional<Opstamp> delete_opstamp_;
    uint32_t max_doc_ = 0;
    uint32_t num_docs_ = 0;
    std::shared_ptr<const CompositeFile> termdict_composite_;
    std::shared_ptr<const CompositeFile> postings_composite_;
    std::shared_ptr<const CompositeFile> positions_composite_;
    std::shared_ptr<const FastFieldReaders> fast_fields_;
    FieldNormReaders fieldnorm_readers_;
    FileSlice store_file_;
    std::optional<AliveBitSet> alive_;
    Schema schema_;
};

// The term's info in this segment, looked up in `inverted` (the segment's reader of the
// term's field). A document count above the segment's is a damaged dictionary: DataCorruption
// naming the `.term` file, for scoring and counting cannot answer from it.
Result<std::optional<TermInfo>> checked_term_info(const SegmentReader& reader,
                                                  const InvertedIndexReader& inverted,
                                                  const Term& term);

}  // namespace quarrix
