// The table of the packed front-end files: request-path keys to brotli streams kept in the
// executable, found through a perfect hash built when the table is packed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlix::assets {

// One file: its stream is blob[offset, offset + stored_size) and decodes to `size` bytes.
struct AssetEntry {
    std::string_view key;
    uint32_t offset;
    uint32_t stored_size;
    uint32_t size;
};

// A view of constant data; the embedded table and test tables share this shape.
struct AssetTable {
    std::span<const AssetEntry> entries;  // in key order
    // Hash-and-displace: a key's bucket gives the seed of its slot hash; slots hold an entry
    // index, or -1.
    std::span<const uint32_t> seeds;
    std::span<const int32_t> slots;
    std::span<const uint8_t> blob;
    // "'sha256-<base64>'" of every .js file's uncompressed bytes, in key order.
    std::span<const std::string_view> script_hashes;

    // Constant time and no allocation: one bucket, one slot, one byte-wise comparison.
    const AssetEntry* find(std::string_view key) const;
};

// Seeded FNV-1a with a final mix; the packer and the lookup must agree on it bit for bit.
constexpr uint64_t asset_hash(std::string_view key, uint32_t seed) {
    uint64_t h = 0xcbf29ce484222325ULL ^ (uint64_t{seed} * 0x9e3779b97f4a7c15ULL);
    for (const char c : key) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// The table packed from the front-end build and linked into the program.
const AssetTable& embedded_assets();

// The file's uncompressed bytes; nothing when the key is absent or its stream does not decode
// to the recorded size.
std::optional<std::string> lookup(const AssetTable& table, std::string_view key);

}  // namespace vorlix::assets
