// Document ids of a segment written in the order of a sort field: the table from each new id
// to the old id (the order of addition) and the table back.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/core/index_meta.h"
#include "engine/core/segment_meta.h"
#include "engine/fastfield/fast_fields_writer.h"
#include "engine/schema/schema.h"

namespace quarrix {

class DocIdMapping {
  public:
    // old_to_new is as long as the largest old id + 1 (empty for no documents); old ids that
    // new_to_old does not hold map to 0.
    static DocIdMapping from_new_id_to_old_id(std::vector<DocId> new_to_old);

    // `doc` below len() (new id) and below the largest old id + 1 (old id), or the thread
    // stops.
    DocId get_old_doc_id(DocId new_doc) const;
    DocId get_new_doc_id(DocId old_doc) const;

    std::span<const DocId> new_to_old() const { return new_to_old_; }
    std::span<const DocId> old_to_new() const { return old_to_new_; }
    size_t len() const { return new_to_old_.size(); }
    bool is_empty() const { return new_to_old_.empty(); }

  private:
    DocIdMapping(std::vector<DocId> new_to_old, std::vector<DocId> old_to_new)
        : new_to_old_(std::move(new_to_old)), old_to_new_(std::move(old_to_new)) {}

    std::vector<DocId> new_to_old_;
    std::vector<DocId> old_to_new_;
};

// The mapping that puts documents 0 … num_docs − 1 in the order of their sort values, read
// through `sort_value(doc)`; documents with equal values keep their order of addition in both
// directions.
DocIdMapping doc_id_mapping_from_sort_values(DocId num_docs,
                                             const std::function<uint64_t(DocId)>& sort_value,
                                             Order order);

// The mapping that sorts the documents added so far to a segment by the sort field's values in
// its single-valued fast-field writer. InvalidArgument "field to sort index by not found:
// {:?}" for a name the schema lacks, "sort index by field is required to be a fast field {:?}"
// for a field without such a writer.
Result<DocIdMapping> get_doc_id_mapping_from_field(const IndexSortByField& sort_by_field,
                                                   const Schema& schema,
                                                   const FastFieldsWriter& fast_field_writers);

}  // namespace quarrix
