/*
 * Walks a text with ICU's U8_NEXT, which yields a negative value for an ill-formed sequence; empty
 * text passes, and the length must fit int32_t.
 */
#include "engine/common/binary_serializable.h"

#include <unicode/utf8.h>

namespace quarrix::serializable_detail {

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace quarrix::serializable_detail
