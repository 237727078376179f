/*
 * Opens a column by its first byte, the codec id, and hands the remaining bytes to that codec's
 * reader. The reader is kept in a variant, whose index codec_id turns back into an id.
 */
#include "engine/fastfield/fast_field_reader.h"

#include <fmt/format.h>

#include "engine/core/error.h"

namespace quarrix {

Result<ColumnCodecReader> ColumnCodecReader::open(const FileSlice& file) {
    OwnedBytes bytes = QX_TRY(file.read_bytes());
    // Must come before bytes[0], which an empty column does not have.
    if (bytes.is_empty()) {
        return Err{QuarrixError::data_corruption("empty fast field column")};
    }
    const uint8_t id = bytes[0];
    // The codec readers take the bytes without the id, so positions they count from the start are
    // not one byte off.
    bytes.advance(1);
    switch (id) {
        case BitpackedFastFieldSerializer::ID:
            return ColumnCodecReader(QX_TRY(BitpackedFastFieldReader::open_from_bytes(bytes)));
        case LinearInterpolFastFieldSerializer::ID:
            return ColumnCodecReader(QX_TRY(LinearInterpolFastFieldReader::open_from_bytes(bytes)));
        case MultiLinearInterpolFastFieldSerializer::ID:
            return ColumnCodecReader(
                QX_TRY(MultiLinearInterpolFastFieldReader::open_from_bytes(bytes)));
        default:
            return Err{QuarrixError::data_corruption(fmt::format(
                "unknown fastfield id {}. Data corrupted or using old quarrix version.", id))};
    }
}

FastFieldCodecId ColumnCodecReader::codec_id() const {
    // The cases follow the order of the alternatives in the Codec variant; reordering those alone
    // would report wrong ids.
    switch (codec_.index()) {
        case 0:
            return FastFieldCodecId::Bitpacked;
        case 1:
            return FastFieldCodecId::LinearInterpol;
        default:
            return FastFieldCodecId::MultiLinearInterpol;
    }
}

}  // namespace quarrix
