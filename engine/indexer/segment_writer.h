// Builds one new segment in memory from added documents (postings in the indexing context,
// field norms, fast-field columns, stored documents) and writes it whole through its segment
// serializer.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/index.h"
#include "engine/fastfield/fast_fields_writer.h"
#include "engine/fieldnorm/fieldnorms_writer.h"
#include "engine/indexer/doc_id_mapping.h"
#include "engine/indexer/operation.h"
#include "engine/indexer/segment_serializer.h"
#include "engine/indexer/table_size.h"
#include "engine/postings/indexing_context.h"
#include "engine/postings/postings_writer.h"
#include "engine/schema/term.h"
#include "engine/tokenizer/text_analyzer.h"

namespace quarrix {

// Used by the one indexing thread that owns it, for one segment.
class SegmentWriter {
  public:
    // The term table is sized from the budget (its error comes before any file exists); then
    // the segment's files are opened for writing.
    static Result<SegmentWriter> for_segment(size_t memory_budget, Segment segment, Schema schema);

    // The document gets id max_doc(). A document that does not fit the schema
    // (check_document) is refused with its SchemaError before anything is recorded, so the
    // writer can go on with the next one; an I/O error of the store ends the segment.
    Result<void> add_document(AddOperation operation);

    // Bytes held by the term table with its keys, the postings arena, the field norms, the
    // fast-field columns, the store writer's buffers and the documents' opstamps, plus what
    // finalize() will allocate per term to write them.
    size_t mem_usage() const;
    DocId max_doc() const { return max_doc_; }

    // Writes every file of the segment (in document order, or in sort-field order for a sorted
    // index) and closes it. Returns each document's opstamp, by final document id.
    Result<std::vector<Opstamp>> finalize() &&;

  private:
    SegmentWriter(size_t table_size,
                  Segment segment,
                  Schema schema,
                  SegmentSerializer serializer,
                  std::vector<TextAnalyzer> analyzers);

    void index_field(DocId doc, Field field, std::span<const std::reference_wrapper<const Value>>);
    void index_text_values(DocId doc,
                           Field field,
                           std::span<const std::reference_wrapper<const Value>> values);
    void index_facets(DocId doc,
                      Field field,
                      std::span<const std::reference_wrapper<const Value>> values);
    Result<void> store_document(const Document& document);
    Result<void> remap_and_write(const std::optional<DocIdMapping>& mapping) &&;
    Result<void> resort_doc_store(const DocIdMapping& mapping);

    Segment segment_;
    Schema schema_;
    DocId max_doc_ = 0;
    IndexingContext ctx_;
    PerFieldPostingsWriter per_field_postings_writers_;
    FieldNormsWriter fieldnorms_writer_;
    SegmentSerializer segment_serializer_;
    FastFieldsWriter fast_field_writers_;
    std::vector<Opstamp> doc_opstamps_;
    // By field id.
    std::vector<TextAnalyzer> per_field_text_analyzers_;
    Term term_buffer_;
};

}  // namespace quarrix
