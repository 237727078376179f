// The document store's block compressors: their one-byte ids, their setting names, and the
// encoding of one block. Only "none" and "lz4" have an encoder in this engine; "brotli" and
// "snappy" exist as ids and names so that such stores and settings are recognised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"

namespace quarrix {

// The enumerator values are the ids written in a store's footer.
enum class Compressor : uint8_t {
    None = 0,
    Lz4 = 1,
    Brotli = 2,
    Snappy = 3,
};

// The compressor of a new index whose settings do not name one.
inline constexpr Compressor DEFAULT_COMPRESSOR = Compressor::Lz4;

uint8_t compressor_id(Compressor compressor);
// Nothing for an id above 3.
std::optional<Compressor> compressor_from_id(uint8_t id);

// The settings text: "none", "lz4", "brotli" or "snappy".
std::string_view compressor_name(Compressor compressor);
// Nothing for any other text (names are case-sensitive).
std::optional<Compressor> compressor_from_name(std::string_view name);

// Reads the settings value: the name as a JSON string, or an object whose only key is the name
// and whose value is null. The error is the JSON reader's message for any other value, e.g.
// "unknown variant `zstd`, expected one of `none`, `lz4`, `brotli`, `snappy`".
Result<Compressor, std::string> compressor_from_json(const nlohmann::json& value);

// Encodes one raw block into `out` (replacing its contents). lz4 writes the raw length as
// u32 little-endian, then the LZ4 block format without frame or checksum.
Result<void, IoError> compress_block(Compressor compressor, Bytes raw, std::vector<uint8_t>& out);

// Decodes one block written by compress_block; "none" returns the bytes as they are (no copy).
Result<OwnedBytes, IoError> decompress_block(Compressor compressor, const OwnedBytes& compressed);

}  // namespace quarrix
