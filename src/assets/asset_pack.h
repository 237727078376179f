// Packs front-end files into an asset table at build time: one brotli stream per file, the
// script hashes, and a perfect hash over the keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/result.h"

#include "src/assets/asset_table.h"

namespace vorlix::assets {

struct PackInput {
    std::string key;  // "/search.html"
    std::string bytes;
};

// Owns what an AssetTable views; table() stays valid while this object lives and is not moved.
struct PackedAssets {
    std::vector<std::string> keys;
    std::vector<AssetEntry> entries;
    std::vector<uint32_t> seeds;
    std::vector<int32_t> slots;
    std::vector<uint8_t> blob;
    std::vector<std::string> script_hash_texts;
    std::vector<std::string_view> script_hashes;

    AssetTable table() const;
};

// "'sha256-<base64>'", the form a content security policy takes a script hash in.
std::string script_hash(std::string_view bytes);

// Files in any order; keys must be distinct.
quarrix::Result<PackedAssets, std::string> pack_assets(std::vector<PackInput> files);

// Every regular file under `dist`, keyed by its path below it with a leading "/".
quarrix::Result<std::vector<PackInput>, std::string> read_dist(const std::filesystem::path& dist);

// The C++ source that defines embedded_assets() over `bin_path` (pulled in with .incbin).
std::string generated_source(const PackedAssets& packed, const std::string& bin_path);

}  // namespace vorlix::assets
