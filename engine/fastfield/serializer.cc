/*
 * Opens the sub-files of one composite file and decides what goes in front of each: a codec id for
 * columns, nothing for raw bytes. The streamed and raw paths hand the caller something to write
 * through, so that sub-file must be finished before the next is opened.
 */
#include "engine/fastfield/serializer.h"

namespace quarrix {

Result<FastFieldCodecId, IoError>
CompositeFastFieldSerializer::create_auto_detect_u64_fast_field_with_idx(
    Field field,
    const FastFieldValueStats& stats,
    const FastFieldDataAccess& access,
    ColumnValues& values,
    ColumnValues& values_again,
    size_t idx) {
    Write& writer = composite_.for_field_with_idx(field.field_id(), idx);
    return write_column_with_best_codec(writer, field, stats, access, values, values_again);
}

Result<BitpackedFastFieldSerializerLegacy, IoError>
CompositeFastFieldSerializer::new_u64_fast_field_with_idx(Field field,
                                                          uint64_t min_value,
                                                          uint64_t max_value,
                                                          size_t idx) {
    Write& writer = composite_.for_field_with_idx(field.field_id(), idx);
    const uint8_t id = BitpackedFastFieldSerializer::ID;
    // Written before the column writer exists, so the id precedes all column data; if this write
    // fails, no column writer is returned.
    QX_TRY(writer.write_all(Bytes(&id, 1)));
    return BitpackedFastFieldSerializerLegacy(writer, min_value, max_value);
}

Write& CompositeFastFieldSerializer::new_bytes_fast_field_with_idx(Field field, size_t idx) {
    // No id byte goes in front, so the caller's bytes start at offset 0 of the sub-file.
    return composite_.for_field_with_idx(field.field_id(), idx);
}

Result<void, IoError> CompositeFastFieldSerializer::close() && {
    // Consumes the composite writer, so close must be the last call.
    return std::move(composite_).close();
}

}  // namespace quarrix
