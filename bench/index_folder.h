// Helpers of the benches that write an index into a folder of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "engine/schema/schema.h"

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

// The same bytes by file kind: the name's last extension ("idx", "del", "json"), or the
// whole name when it has none.
inline std::map<std::string, uint64_t> folder_size_by_kind(const std::filesystem::path& folder) {
    std::map<std::string, uint64_t> kinds;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            const std::string extension = entry.path().extension().string();
            const std::string kind =
                extension.empty() ? entry.path().filename().string() : extension.substr(1);
            kinds[kind] += entry.file_size();
        }
    }
    return kinds;
}

// Segments in an index folder, by their postings files.
inline size_t count_segments(const std::filesystem::path& folder) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".idx") {
            ++count;
        }
    }
    return count;
}

// A body of text with positions under `analyzer`, not stored, and a stored path.
inline quarrix::Schema body_and_path_schema(const std::string& analyzer = "default") {
    quarrix::SchemaBuilder builder;
    builder.add_text_field(
        "body", quarrix::TextOptions{quarrix::TextFieldIndexing{
                                         quarrix::IndexRecordOption::Position, true, analyzer},
                                     false});
    builder.add_text_field("path", quarrix::TextOptions{std::nullopt, true});
    return std::move(builder).build();
}

}  // namespace bench
