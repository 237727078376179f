#include "engine/fieldnorm/fieldnorm_code.h"

#include <algorithm>

namespace quarrix {

uint8_t fieldnorm_to_id(uint32_t fieldnorm) {
    // Value 0 is id 0, so some entry is always ≤ the count.
    const auto after =
        std::upper_bound(FIELDNORM_ID_TO_VALUE.begin(), FIELDNORM_ID_TO_VALUE.end(), fieldnorm);
    return static_cast<uint8_t>(after - FIELDNORM_ID_TO_VALUE.begin() - 1);
}

}  // namespace quarrix
