// MurmurHash2, 32-bit: the hash of the term table and of JSON path positions.
#pragma once

#include <cstdint>

#include "engine/common/io.h"

namespace quarrix {

inline constexpr uint32_t MURMURHASH2_SEED = 0xC13F64AF;

uint32_t murmurhash2(Bytes key, uint32_t seed = MURMURHASH2_SEED);

}  // namespace quarrix
