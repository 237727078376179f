// The fast-field writers of a segment being built: one in-memory column writer per fast field
// of the schema, fed every document by the segment writer and written to `.fast` at the end.
// Used by one indexing thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/fastfield/int_writer.h"
#include "engine/fastfield/multivalue_writer.h"
#include "engine/fastfield/serializer.h"
#include "engine/schema/document.h"
#include "engine/schema/schema.h"

namespace quarrix {

class FastFieldsWriter {
  public:
    // Single-valued numeric fields get an IntFastFieldWriter, multi-valued numeric and facet
    // fields a MultiValuedFastFieldWriter, fast bytes fields a BytesFastFieldWriter; each list
    // in schema order.
    static FastFieldsWriter from_schema(const Schema& schema);

    // Takes the document's values for every writer: a single-valued field its first value (or
    // the missing value), a multi-valued field all of them, a bytes field its first bytes
    // value. A numeric value of another kind is an InvalidArgument "Expected a u64/i64/f64
    // field, got … ", and then no writer has taken the document. Facet writers only open
    // the document: their term ids come from the segment writer afterwards.
    Result<void> add_document(const Document& document);

    // The writer of a single-valued field, or nullptr.
    IntFastFieldWriter* get_field_writer(Field field);
    const IntFastFieldWriter* get_field_writer(Field field) const;
    // The writer of a multi-valued or facet field, or nullptr.
    MultiValuedFastFieldWriter* get_multivalue_writer_mut(Field field);
    BytesFastFieldWriter* get_bytes_writer_mut(Field field);

    const std::vector<IntFastFieldWriter>& single_value_writers() const { return single_; }
    const std::vector<MultiValuedFastFieldWriter>& multi_values_writers() const { return multi_; }
    const std::vector<BytesFastFieldWriter>& bytes_writers() const { return bytes_; }

    // Bytes allocated by all writers, from capacities.
    size_t mem_usage() const;

    // Every single-valued column, then every multi-valued and facet column (a facet field with
    // its map from `term_ordinals`), then every bytes column; the first error ends the call.
    // Documents are written in the mapping's new order when one is given.
    Result<void, IoError> serialize(CompositeFastFieldSerializer& serializer,
                                    const TermOrdinalMaps& term_ordinals,
                                    std::optional<NewToOldDocIds> new_to_old) const;

  private:
    std::vector<IntFastFieldWriter> single_;
    std::vector<MultiValuedFastFieldWriter> multi_;
    std::vector<BytesFastFieldWriter> bytes_;
    // Scratch of add_document, kept to spare an allocation per document.
    std::vector<uint64_t> pending_;
};

}  // namespace quarrix
