/*
 * Finds an entry by exact, case-sensitive name in a linear scan, so the first of duplicate names
 * wins.
 */
#include "src/platform/zip/zip_archive.h"

namespace vorlix::platform::zip {

std::optional<size_t> find_entry(const ZipArchive& archive, std::string_view name) {
    for (size_t i = 0; i < archive.size(); ++i) {
        if (archive.name(i) == name) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace vorlix::platform::zip
