// The field norms of an opened segment: the `.fieldnorm` composite file, one reader per field
// that kept norms.
#pragma once

#include <memory>
#include <optional>

#include "engine/common/owned_bytes.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/directory/composite_file.h"
#include "engine/fieldnorm/fieldnorm_reader.h"
#include "engine/schema/field.h"

namespace quarrix {

// Immutable; copies share the opened file and are safe to use from any thread.
class FieldNormReaders {
  public:
    // `file` is the file's body, without its footer. Only the composite table is read; a
    // damaged one is an IoError.
    static Result<FieldNormReaders> open(const FileSlice& file);

    // None when the segment kept no norms for the field. The field's bytes are read whole; a
    // failed read is an IoError.
    Result<std::optional<FieldNormReader>> get_field(Field field) const;

  private:
    explicit FieldNormReaders(std::shared_ptr<const CompositeFile> data) : data_(std::move(data)) {}

    std::shared_ptr<const CompositeFile> data_;
};

}  // namespace quarrix
