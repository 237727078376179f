// The encoding of one document-store block by each compressor; "brotli" and "snappy" have no
// codec in this engine and fail with their fixed texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/core/compressor.h"

namespace quarrix {

// Encodes one raw block into `out` (replacing its contents). lz4 writes the raw length as
// u32 little-endian, then the LZ4 block format without frame or checksum.
Result<void, IoError> compress_block(Compressor compressor, Bytes raw, std::vector<uint8_t>& out);

// Decodes one block written by compress_block; "none" returns the bytes as they are (no copy).
Result<OwnedBytes, IoError> decompress_block(Compressor compressor, const OwnedBytes& compressed);

}  // namespace quarrix
