// Writes the `.fieldnorm` file of a segment: a composite file with one sub-file (field, 0) per
// field that keeps norms, byte d of it being the field-norm id of document d.
#pragma once

#include <memory>

#include "engine/common/io.h"
#include "engine/directory/composite_file.h"
#include "engine/schema/field.h"

namespace quarrix {

// Used by the one thread that writes the segment; consumed by close.
class FieldNormsSerializer {
  public:
    // Over the file's writer, in practice the managed directory's WriteHandle.
    static FieldNormsSerializer from_write(std::unique_ptr<TerminatingWrite> writer);

    // Writes one field's column, one id per document in the segment's final order. A field
    // serialized twice stops the thread.
    Result<void, IoError> serialize_field(Field field, Bytes fieldnorm_ids);
    // Writes the composite table and terminates the file.
    Result<void, IoError> close() &&;

  private:
    explicit FieldNormsSerializer(CompositeWrite composite) : composite_(std::move(composite)) {}

    CompositeWrite composite_;
};

}  // namespace quarrix
