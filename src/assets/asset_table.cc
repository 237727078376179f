/*
 * Resolves a key to its uncompressed bytes: `lookup` asks `find` for the one candidate entry,
 * checks its stream against the blob and decompresses it. An absent key and a damaged stream end
 * in the same empty result.
 */
#include "src/assets/asset_table.h"

#include <brotli/decode.h>

namespace vorlix::assets {

const AssetEntry* AssetTable::find(std::string_view key) const {
    if (seeds.empty() || slots.empty()) {
        return nullptr;
    }
    const uint32_t seed = seeds[asset_hash(key, 0) % seeds.size()];
    const int32_t index = slots[asset_hash(key, seed) % slots.size()];
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        return nullptr;
    }
    const AssetEntry& entry = entries[static_cast<size_t>(index)];
    // Unknown keys hash to some slot too, so only this comparison separates a hit from another
    // file's entry.
    return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> lookup(const AssetTable& table, std::string_view key) {
    const AssetEntry* entry = table.find(key);
    // Summed in 64 bits, because two 32-bit fields could wrap around and pass the check.
    if (entry == nullptr || uint64_t{entry->offset} + entry->stored_size > table.blob.size()) {
        return std::nullopt;
    }
    std::string out(entry->size, '\0');
    size_t decoded = out.size();
    // An empty file still has a one-byte stream; a buffer of zero bytes needs a valid pointer.
    uint8_t empty = 0;
    uint8_t* target = out.empty() ? &empty : reinterpret_cast<uint8_t*>(out.data());
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        entry->stored_size, table.blob.data() + entry->offset, &decoded, target);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) {
        return std::nullopt;
    }
    return out;
}

}  // namespace vorlix::assets
