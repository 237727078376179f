#include "src/assets/asset_pack.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

#include <brotli/encode.h>
#include <fmt/format.h>
#include <sodium.h>

#include "engine/common/base64.h"
#include "engine/common/panic.h"

#include "src/assets/cpp_literal.h"

namespace vorlix::assets {
namespace {

std::vector<uint8_t> compress(std::string_view bytes) {
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    size_t size = out.size();
    const bool ok = BrotliEncoderCompress(
        BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
        reinterpret_cast<const uint8_t*>(bytes.data()), &size, out.data());
    QX_CHECK(ok, "brotli could not compress an asset");
    out.resize(size);
    return out;
}

// Hash and displace: buckets with most keys first, each given the first seed that sends all
// of its keys to free slots. About 1.25 slots per key keeps the seed search short.
quarrix::Result<void, std::string> build_perfect_hash(PackedAssets& packed) {
    const size_t n = packed.entries.size();
    const size_t bucket_count = std::max<size_t>(1, (n + 3) / 4);
    const size_t slot_count = std::max<size_t>(1, n + n / 4 + 1);
    std::vector<std::vector<uint32_t>> buckets(bucket_count);
    for (uint32_t i = 0; i < n; ++i) {
        buckets[asset_hash(packed.entries[i].key, 0) % bucket_count].push_back(i);
    }
    std::vector<size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });
    packed.seeds.assign(bucket_count, 0);
    packed.slots.assign(slot_count, -1);
    for (const size_t b : order) {
        if (buckets[b].empty()) {
            continue;
        }
        bool placed = false;
        for (uint32_t seed = 1; seed < 1'000'000 && !placed; ++seed) {
            std::vector<size_t> taken;
            for (const uint32_t i : buckets[b]) {
                const size_t slot = asset_hash(packed.entries[i].key, seed) % slot_count;
                if (packed.slots[slot] >= 0 ||
                    std::find(taken.begin(), taken.end(), slot) != taken.end()) {
                    break;
                }
                taken.push_back(slot);
            }
            if (taken.size() == buckets[b].size()) {
                for (size_t k = 0; k < taken.size(); ++k) {
                    packed.slots[taken[k]] = static_cast<int32_t>(buckets[b][k]);
                }
                packed.seeds[b] = seed;
                placed = true;
            }
        }
        if (!placed) {
            return quarrix::Err{std::string("no perfect hash found for the asset keys")};
        }
    }
    return {};
}

}  // namespace

AssetTable PackedAssets::table() const {
    return AssetTable{entries, seeds, slots, blob, script_hashes};
}

std::string script_hash(std::string_view bytes) {
    std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return "'sha256-" + quarrix::encode_base64(digest) + "'";
}

quarrix::Result<PackedAssets, std::string> pack_assets(std::vector<PackInput> files) {
    QX_CHECK(sodium_init() >= 0, "libsodium could not start");
    std::sort(files.begin(), files.end(),
              [](const PackInput& a, const PackInput& b) { return a.key < b.key; });
    PackedAssets packed;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0 && files[i].key == files[i - 1].key) {
            return quarrix::Err{"two assets under one key: " + files[i].key};
        }
        if (files[i].bytes.size() > UINT32_MAX || packed.blob.size() > UINT32_MAX) {
            return quarrix::Err{"asset too large: " + files[i].key};
        }
        const std::vector<uint8_t> stream = compress(files[i].bytes);
        packed.keys.push_back(files[i].key);
        packed.entries.push_back(AssetEntry{{},
                                            static_cast<uint32_t>(packed.blob.size()),
                                            static_cast<uint32_t>(stream.size()),
                                            static_cast<uint32_t>(files[i].bytes.size())});
        packed.blob.insert(packed.blob.end(), stream.begin(), stream.end());
        if (files[i].key.ends_with(".js")) {
            packed.script_hash_texts.push_back(script_hash(files[i].bytes));
        }
    }
    for (size_t i = 0; i < packed.entries.size(); ++i) {
        packed.entries[i].key = packed.keys[i];
    }
    for (const std::string& hash : packed.script_hash_texts) {
        packed.script_hashes.push_back(hash);
    }
    QX_TRY(build_perfect_hash(packed));
    return packed;
}

quarrix::Result<std::vector<PackInput>, std::string> read_dist(const std::filesystem::path& dist) {
    std::vector<PackInput> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dist, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file()) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            return quarrix::Err{"cannot read " + it->path().string()};
        }
        files.push_back(
            {"/" + it->path().lexically_relative(dist).generic_string(), std::move(bytes)});
    }
    if (error) {
        return quarrix::Err{"cannot list " + dist.string() + ": " + error.message()};
    }
    return files;
}

std::string generated_source(const PackedAssets& packed, const std::string& bin_path) {
    std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), packed.blob.data(), packed.blob.size());
    std::ostringstream out;
    out << "// Generated by asset_pack from the front-end build; do not edit.\n"
           "#include \"src/assets/asset_table.h\"\n\n"
           "// The streams, linked from the packed file. The digest line keeps a compiler cache\n"
           "// from reusing an object built over other bytes.\n"
           "asm(\".pushsection .rodata\\n\"\n"
           "    \"# assets \" \""
        << quarrix::encode_base64(digest)
        << "\" \"\\n\"\n"
           "    \".balign 16\\n\"\n"
           "    \"vorlix_assets_blob:\\n\"\n"
           "    \".incbin \\\"\" "
        << cpp_literal(bin_path)
        << " \"\\\"\\n\"\n"
           "    \"vorlix_assets_blob_end:\\n\"\n"
           "    \".byte 0\\n\"\n"
           "    \".popsection\\n\");\n"
           "extern \"C\" const unsigned char vorlix_assets_blob[];\n"
           "extern \"C\" const unsigned char vorlix_assets_blob_end[];\n\n"
           "namespace vorlix::assets {\nnamespace {\n\n";
    out << "constexpr AssetEntry ENTRIES[] = {\n";
    for (const AssetEntry& e : packed.entries) {
        out << "    {" << cpp_literal(e.key) << ", " << e.offset << ", " << e.stored_size << ", "
            << e.size << "},\n";
    }
    out << "};\nconstexpr uint32_t SEEDS[] = {";
    for (const uint32_t s : packed.seeds) {
        out << s << ", ";
    }
    out << "};\nconstexpr int32_t SLOTS[] = {";
    for (const int32_t s : packed.slots) {
        out << s << ", ";
    }
    out << "};\nconstexpr std::string_view SCRIPT_HASHES[] = {\n";
    for (const std::string& h : packed.script_hash_texts) {
        out << "    " << cpp_literal(h) << ",\n";
    }
    out << "    \"\"};\n\n}  // namespace\n\n"
           "const AssetTable& embedded_assets() {\n"
           "    static const AssetTable TABLE{\n"
           "        std::span<const AssetEntry>(ENTRIES, std::size(ENTRIES)),\n"
           "        SEEDS, SLOTS,\n"
           "        std::span<const uint8_t>(vorlix_assets_blob,\n"
           "                                 static_cast<size_t>(vorlix_assets_blob_end - "
           "vorlix_assets_blob)),\n"
           "        std::span<const std::string_view>(SCRIPT_HASHES, std::size(SCRIPT_HASHES) - "
           "1)};\n"
           "    return TABLE;\n}\n\n}  // namespace vorlix::assets\n";
    return out.str();
}

}  // namespace vorlix::assets
