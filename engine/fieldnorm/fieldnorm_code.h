// Field norms, the token count of a document in a field, are kept as one-byte ids into a fixed
// table: counts up to 40 exactly, larger ones rounded down to steps that double every 8 ids.
#pragma once

#include <array>
#include <cstdint>

namespace quarrix {

inline constexpr std::array<uint32_t, 256> FIELDNORM_ID_TO_VALUE = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t id = 0; id < 256; ++id) {
        if (id <= 40) {
            table[id] = id;
        } else {
            // Group g of 8 ids has step 2^(g+1); each group starts where the last one ended.
            const uint32_t g = (id - 41) / 8;
            const uint32_t j = (id - 41) % 8;
            table[id] = 40 + 16 * ((uint32_t{1} << g) - 1) + (j + 1) * (uint32_t{1} << (g + 1));
        }
    }
    return table;
}();

// The largest id whose value is ≤ n.
uint8_t fieldnorm_to_id(uint32_t fieldnorm);

inline uint32_t id_to_fieldnorm(uint8_t id) {
    return FIELDNORM_ID_TO_VALUE[id];
}

}  // namespace quarrix
