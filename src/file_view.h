// The rows and envelopes every search answers with, written as compact JSON in key order, and
// the building of a row from a file's metadata at query time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::file_view {

struct FileView {
    std::string abs_path;  // the stored path with every "\" turned into "/"
    std::string name;
    uint64_t created_at = 0;  // whole seconds since the epoch; 0 for times before it
    uint64_t mod_at = 0;
    uint64_t size = 0;
    bool is_dir = false;
    std::optional<std::string> content_snippet;  // null in JSON when absent

    friend bool operator==(const FileView&, const FileView&) = default;
};

struct SearchResult {
    std::vector<FileView> file_view;
    std::string tokenized;

    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

struct PaginatedSearchResult {
    uint64_t page_no = 1;
    uint64_t page_size = 0;
    uint64_t total = 0;
    std::vector<FileView> rows;
    std::string tokenized;

    friend bool operator==(const PaginatedSearchResult&, const PaginatedSearchResult&) = default;
};

// Any writer with the object, key and value calls of the command handler's JSON writer; found
// through the record's namespace.
template <class Writer>
void write_json(Writer& writer, const FileView& view) {
    writer.begin_object();
    writer.field("abs_path", view.abs_path);
    writer.field("name", view.name);
    writer.field("created_at", view.created_at);
    writer.field("mod_at", view.mod_at);
    writer.field("size", view.size);
    writer.field("is_dir", view.is_dir);
    writer.field("content_snippet", view.content_snippet);
    writer.end_object();
}

template <class Writer>
void write_json(Writer& writer, const SearchResult& result) {
    writer.begin_object();
    writer.field("file_view", result.file_view);
    writer.field("tokenized", result.tokenized);
    writer.end_object();
}

template <class Writer>
void write_json(Writer& writer, const PaginatedSearchResult& result) {
    writer.begin_object();
    writer.field("page_no", result.page_no);
    writer.field("page_size", result.page_size);
    writer.field("total", result.total);
    writer.field("rows", result.rows);
    writer.field("tokenized", result.tokenized);
    writer.end_object();
}

// "\" -> "/", nothing else.
std::string abs_path_of(std::string_view path);

// The row of the file at `path` (metadata read following links), or nothing when it cannot
// be read. The birth time is the creation time; where the file system has none, now.
std::optional<FileView> build_row(const std::string& path,
                                  std::optional<std::string> snippet = std::nullopt);

}  // namespace vorlix::file_view
