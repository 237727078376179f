// asset_pack DIST OUT_BIN OUT_CC: packs the front-end build for embedded_assets().
#include <fstream>
#include <iostream>

#include "src/assets/asset_pack.h"

namespace {

bool write_file(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A failed open sets a state that write() does not clear, so this one check reports it too.
    return out.good();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: asset_pack DIST OUT_BIN OUT_CC\n";
        return 2;
    }
    auto files = vorlix::assets::read_dist(argv[1]);
    if (!files) {
        std::cerr << "asset_pack: " << files.error() << "\n";
        return 1;
    }
    auto packed = vorlix::assets::pack_assets(std::move(*files));
    if (!packed) {
        std::cerr << "asset_pack: " << packed.error() << "\n";
        return 1;
    }
    // resolve() falls back to this key for paths that match nothing, so a build without it stops
    // before either output is written.
    if (packed->table().find("/index.html") == nullptr) {
        std::cerr << "asset_pack: " << argv[1] << " has no index.html\n";
        return 1;
    }
    // The path ends up in an .incbin directive of the generated source, so it is made absolute to
    // hold whatever directory that source is later compiled from.
    const std::string bin_path = std::filesystem::absolute(argv[2]).string();
    const std::string source = vorlix::assets::generated_source(*packed, bin_path);
    // The blob goes first: if it fails, || skips the source that would refer to it.
    if (!write_file(argv[2], packed->blob.data(), packed->blob.size()) ||
        !write_file(argv[3], source.data(), source.size())) {
        std::cerr << "asset_pack: cannot write " << argv[2] << " or " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
