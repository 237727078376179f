// Helpers of the benches that write an index into a folder of their own.
#pragma once

#include <cstdint>
#include <filesystem>

namespace bench {

// Bytes of the regular files directly in `folder`: the size of an index.
inline uint64_t folder_size(const std::filesystem::path& folder) {
    uint64_t size = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            size += entry.file_size();
        }
    }
    return size;
}

}  // namespace bench
