// The in-memory columns of multi-valued, facet and bytes fast fields while their segment is
// built: every document's values one after another, and where each document starts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/result.h"
#include "engine/fastfield/writer_types.h"
#include "engine/schema/field.h"

namespace quarrix {

class CompositeFastFieldSerializer;

class MultiValuedFastFieldWriter {
  public:
    // A facet writer holds unordered term ids, which become term ordinals when written.
    MultiValuedFastFieldWriter(Field field, bool is_facet) : field_(field), is_facet_(is_facet) {}

    Field field() const { return field_; }
    bool is_facet() const { return is_facet_; }

    // Opens the next document; the values added after it are the document's.
    void next_doc() { doc_index_.push_back(vals_.size()); }
    // A value of the current document; the segment writer adds facet term ids this way.
    void add_val(uint64_t value) { vals_.push_back(value); }

    uint64_t num_docs() const { return doc_index_.size(); }
    // Values of document `doc` in order of addition.
    std::span<const uint64_t> get_vals(DocId doc) const;
    const std::vector<uint64_t>& vals() const { return vals_; }
    // Allocated, not used, sizes: what the segment writer's budget must cover.
    size_t mem_usage() const { return 8 * vals_.capacity() + 8 * doc_index_.capacity(); }

    // Offsets at (field, 0) and values at (field, 1), both codec-1 columns, documents in the
    // mapping's new order when one is given. A facet writer needs its field's term-ordinal map
    // and writes each document's ordinals ascending; a term id missing from it stops the
    // thread with "Missing term ordinal".
    Result<void, IoError> serialize(CompositeFastFieldSerializer& serializer,
                                    const TermOrdinalMap* term_ordinals,
                                    std::optional<NewToOldDocIds> new_to_old) const;

  private:
    Field field_;
    bool is_facet_;
    std::vector<uint64_t> vals_;
    // Per document, the index in vals_ of its first value.
    std::vector<uint64_t> doc_index_;
};

class BytesFastFieldWriter {
  public:
    explicit BytesFastFieldWriter(Field field) : field_(field) {}

    Field field() const { return field_; }

    // Opens the next document with these bytes (empty for a document without a value).
    void add_doc(Bytes bytes);

    uint64_t num_docs() const { return doc_index_.size(); }
    Bytes get_bytes(DocId doc) const;
    const std::vector<uint8_t>& vals() const { return vals_; }
    size_t mem_usage() const { return vals_.capacity() + 8 * doc_index_.capacity(); }

    // Offsets at (field, 0) as a codec-1 column, the documents' bytes at (field, 1) raw.
    Result<void, IoError> serialize(CompositeFastFieldSerializer& serializer,
                                    std::optional<NewToOldDocIds> new_to_old) const;

  private:
    Field field_;
    std::vector<uint8_t> vals_;
    // Per document, the offset in vals_ of its first byte.
    std::vector<uint64_t> doc_index_;
};

}  // namespace quarrix
