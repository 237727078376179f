/*
 * Hashes a byte string to 32 bits by mixing it in four bytes at a time, then the one to three
 * bytes left over, then a final scramble.
 */
#include "engine/postings/murmurhash2.h"

namespace quarrix {

uint32_t murmurhash2(Bytes key, uint32_t seed) {
    constexpr uint32_t M = 0x5BD1E995;
    constexpr int R = 24;
    uint32_t h = seed ^ static_cast<uint32_t>(key.size());
    size_t i = 0;
    for (; i + 4 <= key.size(); i += 4) {
        // Built from the low byte up, so neither the host's byte order nor the key's alignment
        // changes the hash.
        uint32_t k = static_cast<uint32_t>(key[i]) | static_cast<uint32_t>(key[i + 1]) << 8 |
                     static_cast<uint32_t>(key[i + 2]) << 16 |
                     static_cast<uint32_t>(key[i + 3]) << 24;
        k *= M;
        k ^= k >> R;
        k *= M;
        h *= M;
        h ^= k;
    }
    const size_t rest = key.size() - i;
    if (rest > 0) {
        uint32_t tail = 0;
        for (size_t j = 0; j < rest; ++j) {
            tail |= static_cast<uint32_t>(key[i + j]) << (8 * j);
        }
        h ^= tail;
        h *= M;
    }
    h ^= h >> 13;
    h *= M;
    h ^= h >> 15;
    return h;
}

}  // namespace quarrix
