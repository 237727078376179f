// The document store's own 24-byte footer, just before the file footer:
//   skip_index_offset: u64 LE | compressor id: u8 | 15 reserved bytes, written as zero
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/common/io_error.h"
#include "engine/common/owned_bytes.h"
#include "engine/store/compressors.h"

namespace quarrix {

struct DocStoreFooter {
    static constexpr size_t SIZE_IN_BYTES = 24;

    // The offset of the skip index, which is the length of the data region.
    uint64_t skip_index_offset = 0;
    Compressor compressor = Compressor::None;

    std::array<uint8_t, SIZE_IN_BYTES> to_bytes() const;

    // Splits the store's bytes into the body and its footer. A slice shorter than the footer is
    // an unexpected end of file; a compressor id above 3 is invalid data. The reserved bytes
    // are not checked.
    static Result<std::pair<DocStoreFooter, FileSlice>, IoError> extract_footer(
        const FileSlice& file);
};

}  // namespace quarrix
