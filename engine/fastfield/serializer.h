// Writes a segment's `.fast` composite file, one sub-file per (field, idx): columns through
// the codec choice, streamed bit-packed columns, and raw byte sub-files. New segments and
// merges both write through it. Used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/common/io.h"
#include "engine/directory/composite_file.h"
#include "engine/fastfield/bitpacked_codec.h"
#include "engine/fastfield/codec_choice.h"
#include "engine/fastfield/column.h"
#include "engine/schema/field.h"

namespace quarrix {

class CompositeFastFieldSerializer {
  public:
    // Over the `.fast` file's writer.
    explicit CompositeFastFieldSerializer(std::unique_ptr<TerminatingWrite> writer)
        : composite_(std::move(writer)) {}

    // Sub-file (field, idx): the id byte and bytes of the codec the estimates choose, then a
    // flush.
    Result<FastFieldCodecId, IoError> create_auto_detect_u64_fast_field_with_idx(
        Field field,
        const FastFieldValueStats& stats,
        const FastFieldDataAccess& access,
        ColumnValues& values,
        ColumnValues& values_again,
        size_t idx);
    // Sub-file (field, idx) as a streamed codec-1 column: writes the id byte and hands back the
    // column writer, which borrows this serializer's file until its close_field.
    Result<BitpackedFastFieldSerializerLegacy, IoError> new_u64_fast_field_with_idx(
        Field field, uint64_t min_value, uint64_t max_value, size_t idx);
    // Sub-file (field, idx) written raw, through the returned writer.
    Write& new_bytes_fast_field_with_idx(Field field, size_t idx);

    // Writes the composite table and terminates the file.
    Result<void, IoError> close() &&;

  private:
    CompositeWrite composite_;
};

}  // namespace quarrix
