// Standard base64 (RFC 4648 alphabet, "=" padding), the text form of bytes values in JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/io.h"

namespace quarrix_cli {

std::string base64_encode(quarrix::Bytes bytes);
// None unless the text is whole groups of four, padded only at the end, with no other
// characters (no line breaks, no spaces) and no stray bits in the last group.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace quarrix_cli
