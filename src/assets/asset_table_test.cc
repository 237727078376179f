/*
 * Checks the asset table from both ends: tables packed in memory from invented files, and the
 * embedded table against the build directory it was packed from. The first group covers hits,
 * misses, empty, binary and damaged streams, and duplicate keys. The last test walks the directory
 * and expects the same keys, bytes and script hashes on both sides.
 */
#include "src/assets/asset_table.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>
#include <sodium.h>

#include "engine/common/base64.h"

#include "src/assets/asset_pack.h"

namespace vorlix::assets {
namespace {

// The table taken from the result consists of views, so callers keep the returned object alive
// while they use it.
PackedAssets pack(std::vector<PackInput> files) {
    auto packed = pack_assets(std::move(files));
    EXPECT_TRUE(packed.has_value()) << packed.error();
    return std::move(*packed);
}

TEST(AssetTable, EveryKeyIsFoundAndNoOtherIs) {
    // Enough keys that a hash without displacement would collide many times over.
    std::vector<PackInput> files;
    for (int i = 0; i < 500; ++i) {
        files.push_back({"/static/chunk-" + std::to_string(i) + ".js", std::to_string(i)});
    }
    const PackedAssets packed = pack(files);
    const AssetTable table = packed.table();
    for (int i = 0; i < 500; ++i) {
        const std::string key = "/static/chunk-" + std::to_string(i) + ".js";
        SCOPED_TRACE(key);
        const AssetEntry* entry = table.find(key);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->key, key);
        EXPECT_EQ(lookup(table, key), std::to_string(i));
        // Numbers 500 to 999 were never packed, yet their keys still hash to some bucket and slot.
        EXPECT_EQ(table.find("/static/chunk-" + std::to_string(i + 500) + ".js"), nullptr);
        EXPECT_EQ(table.find("/STATIC/chunk-" + std::to_string(i) + ".js"), nullptr);
    }
    // All 500 keys end in .js, so each file contributes a hash.
    EXPECT_EQ(table.script_hashes.size(), 500u);
}

TEST(AssetTable, EmptyAndBinaryFilesComeBackWhole) {
    std::string binary(70'000, '\0');
    for (size_t i = 0; i < binary.size(); ++i) {
        // The pattern mixes zero and high bytes: index 0 gives 0, and index 1 gives 7919 >> 3 =
        // 989, cut to 0xDD.
        binary[i] = static_cast<char>((i * 7919) >> 3);
    }
    const PackedAssets packed = pack({{"/empty.txt", ""}, {"/blob.bin", binary}});
    EXPECT_EQ(lookup(packed.table(), "/empty.txt"), "");
    EXPECT_EQ(lookup(packed.table(), "/blob.bin"), binary);
}

TEST(AssetTable, ACorruptStreamCountsAsMissing) {
    const std::string text(4000, 'x');
    PackedAssets packed = pack({{"/a.txt", text + "a"}, {"/b.txt", "bee"}});
    const AssetEntry* a = packed.table().find("/a.txt");
    ASSERT_NE(a, nullptr);
    // A flipped byte inside the stream, and a stream that ends early.
    PackedAssets flipped = packed;
    // Copying the struct copies each entry's key as a view that still refers to the original's
    // strings, so both are pointed at the copy's own.
    flipped.entries[0].key = flipped.keys[0];
    flipped.entries[1].key = flipped.keys[1];
    // `a` still points into the undamaged original; its offset and size locate the middle of the
    // same stream in the copy.
    flipped.blob[a->offset + a->stored_size / 2] ^= 0x5a;
    PackedAssets truncated = packed;
    truncated.entries[0].key = truncated.keys[0];
    truncated.entries[1].key = truncated.keys[1];
    truncated.entries[0].stored_size -= 1;
    for (const PackedAssets* damaged : {&flipped, &truncated}) {
        EXPECT_EQ(lookup(damaged->table(), "/a.txt"), std::nullopt);
        // Damage stays confined to one stream, and the neighbouring file still decodes.
        EXPECT_EQ(lookup(damaged->table(), "/b.txt"), "bee");
    }
}

TEST(AssetTable, TwoFilesUnderOneKeyAreRefused) {
    EXPECT_FALSE(pack_assets({{"/a.js", "1"}, {"/a.js", "2"}}).has_value());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string sha256_source(std::string_view bytes) {
    std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    // The quotes belong to the value: this is the form of a hash source in a
    // Content-Security-Policy header.
    return "'sha256-" + quarrix::encode_base64(digest) + "'";
}

TEST(EmbeddedAssets, HoldExactlyTheBuiltFilesAndTheirScriptHashes) {
    const std::filesystem::path dist = VORLIX_TEST_DIST;
    const AssetTable& table = embedded_assets();
    std::set<std::string> dist_keys;
    std::set<std::string> expected_hashes;
    for (const auto& file : std::filesystem::recursive_directory_iterator(dist)) {
        if (!file.is_regular_file()) {
            continue;
        }
        // A file at static/a.js below the build directory gets the key "/static/a.js", with
        // forward slashes on every platform.
        const std::string key = "/" + file.path().lexically_relative(dist).generic_string();
        SCOPED_TRACE(key);
        dist_keys.insert(key);
        const std::string bytes = read_file(file.path());
        EXPECT_EQ(lookup(table, key), bytes);
        if (key.ends_with(".js")) {
            expected_hashes.insert(sha256_source(bytes));
        }
    }
    std::set<std::string> table_keys;
    for (const AssetEntry& entry : table.entries) {
        table_keys.insert(std::string(entry.key));
    }
    // The loop above proves that no built file is missing; comparing the sets also catches table
    // entries that have no file.
    EXPECT_EQ(table_keys, dist_keys);
    const std::set<std::string> table_hashes(table.script_hashes.begin(),
                                             table.script_hashes.end());
    EXPECT_EQ(table_hashes, expected_hashes);
    // Without this, a build with no scripts would let two empty sets pass as equal.
    EXPECT_FALSE(expected_hashes.empty());
}

}  // namespace
}  // namespace vorlix::assets
