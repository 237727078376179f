/*
 * Writes and reads the fixed-size footer byte by byte, so the layout does not depend on the
 * machine's byte order or on struct padding. Extraction returns the rest of the file beside the
 * parsed fields.
 */
#include "engine/store/footer.h"

#include <fmt/format.h>

namespace quarrix {

std::array<uint8_t, DocStoreFooter::SIZE_IN_BYTES> DocStoreFooter::to_bytes() const {
    // The empty braces zero the array, which is what sets the reserved bytes 9 to 23.
    std::array<uint8_t, SIZE_IN_BYTES> bytes{};
    for (size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(skip_index_offset >> (8 * i));
    }
    bytes[8] = compressor_id(compressor);
    return bytes;
}

Result<std::pair<DocStoreFooter, FileSlice>, IoError> DocStoreFooter::extract_footer(
    const FileSlice& file) {
    // A file of exactly 24 bytes passes and leaves an empty body.
    if (file.len() < SIZE_IN_BYTES) {
        return Err{IoError(
            IoErrorKind::UnexpectedEof,
            fmt::format("File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len={}).",
                        file.len()))};
    }
    auto [body, footer_slice] = file.split_from_end(SIZE_IN_BYTES);
    const OwnedBytes bytes = QX_TRY(footer_slice.read_bytes());
    DocStoreFooter footer;
    for (size_t i = 0; i < 8; ++i) {
        footer.skip_index_offset |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    const std::optional<Compressor> compressor = compressor_from_id(bytes[8]);
    if (!compressor) {
        return Err{
            IoError(IoErrorKind::InvalidData, fmt::format("unknown compressor id {}", bytes[8]))};
    }
    footer.compressor = *compressor;
    return std::pair{footer, std::move(body)};
}

}  // namespace quarrix
