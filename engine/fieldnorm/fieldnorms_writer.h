// Collects the field norms of a segment being built: per field that keeps norms, one
// field-norm id per document, in the order documents were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/common/io.h"
#include "engine/fieldnorm/fieldnorm_reader.h"
#include "engine/fieldnorm/fieldnorms_serializer.h"
#include "engine/schema/field.h"
#include "engine/schema/schema.h"

namespace quarrix {

// Belongs to one segment writer.
class FieldNormsWriter {
  public:
    // Text fields indexed with norms, and numeric, date and bytes fields both indexed and
    // keeping norms; in field-id order. Facets and JSON objects never keep norms.
    static std::vector<Field> fields_with_fieldnorm(const Schema& schema);

    static FieldNormsWriter for_schema(const Schema& schema);

    // Stores the id of `token_count` for the document; documents skipped since the last one
    // recorded in this field get id 0. A field that keeps no norms is ignored. Documents come
    // in increasing order: recording one at or before the last recorded stops the thread.
    void record(DocId doc, Field field, uint32_t token_count);

    // Gives id 0 to every document up to max_doc that was not recorded.
    void fill_up_to_max_doc(DocId max_doc);

    // The bytes reserved for the ids.
    size_t mem_usage() const;

    // Writes every field's ids, then closes the serializer. With `new_to_old` (entry i: the
    // recorded document that becomes document i of the segment) the ids follow that order;
    // every entry must be a recorded document. The first error is returned.
    Result<void, IoError> serialize(FieldNormsSerializer serializer,
                                    std::optional<std::span<const DocId>> new_to_old) const;

  private:
    explicit FieldNormsWriter(std::vector<std::optional<std::vector<uint8_t>>> fieldnorm_ids)
        : fieldnorm_ids_(std::move(fieldnorm_ids)) {}

    // Indexed by field id; none for a field that keeps no norms.
    std::vector<std::optional<std::vector<uint8_t>>> fieldnorm_ids_;
};

}  // namespace quarrix
