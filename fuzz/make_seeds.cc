// Writes every fuzz target's seeds, made by the engine's own writers, into
// OUT/<target>/seed-<n>: fuzz_seeds OUT [TARGET...] (all targets without names).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "engine/common/panic.h"

#include "fuzz/fuzz_targets.h"

namespace {

// Files are numbered in the order the target returns its seeds: seed-000, seed-001 and so on. A
// second run overwrites equal numbers but leaves higher ones from a longer earlier list in place.
void write_seeds(const std::filesystem::path& out, const quarrix::fuzz::FuzzTarget& target) {
    const std::filesystem::path folder = out / std::string(target.name);
    std::filesystem::create_directories(folder);
    size_t n = 0;
    for (const std::vector<uint8_t>& seed : target.seeds()) {
        std::ofstream file(folder / fmt::format("seed-{:03}", n++), std::ios::binary);
        file.write(reinterpret_cast<const char*>(seed.data()),
                   static_cast<std::streamsize>(seed.size()));
        if (!file) {
            throw std::runtime_error("cannot write " + folder.string());
        }
    }
}

}  // namespace

// Exits with 2 for a missing OUT or an unknown target name, 1 when making or writing seeds throws,
// and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUT [TARGET...]\n");
        return 2;
    }
    try {
        // With OUT alone every target is written, and the loop below has nothing to do because it
        // starts at argv[2].
        if (argc == 2) {
            for (const quarrix::fuzz::FuzzTarget& target : quarrix::fuzz::fuzz_targets()) {
                write_seeds(argv[1], target);
            }
        }
        for (int i = 2; i < argc; ++i) {
            const quarrix::fuzz::FuzzTarget* target = quarrix::fuzz::find_fuzz_target(argv[i]);
            // Names are handled one at a time, so the targets named before an unknown one have
            // already been written when this stops.
            if (target == nullptr) {
                std::fprintf(stderr, "no fuzz target named %s\n", argv[i]);
                return 2;
            }
            write_seeds(argv[1], *target);
        }
    } catch (...) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", quarrix::describe_current_exception().c_str());
        return 1;
    }
    return 0;
}
