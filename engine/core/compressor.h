// The document store's compressors as the index settings and store footers name them: one-byte
// ids and setting names. Only "none" and "lz4" have an encoder in this engine; "brotli" and
// "snappy" exist as ids and names so that such stores and settings are recognised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/common/result.h"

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

}  // namespace quarrix
