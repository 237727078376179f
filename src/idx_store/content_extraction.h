// What text of a file goes into the index: the choice between plain text, document formats
// and nothing, and the extraction of PDF, Word, Excel and PowerPoint text. The store's
// `process_file_content` and `extract_document_content` are thin wrappers over these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "src/platform/zip/zip_archive.h"

namespace vorlix::idx_store::content_extraction {

inline constexpr std::string_view LOG_TARGET = "vorlix::idx_store::content_extraction";

// The tokenized text fills the index field `content`, the raw text the stored field
// `raw_content`. Both are empty when nothing was read; the tokenized text is empty whenever
// the raw text is.
struct ContentPair {
    std::string tokenized;
    std::string raw;

    bool operator==(const ContentPair&) const = default;
};

// What the store lends the decision: its tokenizer, and the settings' current size limit
// (read under the settings' read lock at the moment of the call, so a change of the limit
// applies to the next file). Both are called on the caller's thread.
struct ContentStore {
    std::function<std::string(std::string_view raw)> tokenize;
    std::function<uint64_t()> current_size_limit;
};

// The content pair of the file at `path` whose extension (the text after the last dot of its
// name) is `ext`. Nothing is read for a folder, with `index_file_content` off, for a file
// larger than `max_read_content_file_size` or than the store's current limit, for anything
// but a regular file (a FIFO or a device could block or never end), and for files that are
// neither documents (pdf, docx, xlsx, pptx) nor text by extension or name. Text files must
// be valid UTF-8 as a whole. Never fails: every failure gives the empty pair; only document
// failures are logged.
ContentPair process_file_content(std::string_view path,
                                 std::string_view ext,
                                 bool is_dir,
                                 uint64_t max_read_content_file_size,
                                 bool index_file_content,
                                 const ContentStore& store);

// The text of the document at `path` by its extension, compared in lower case ("pdf",
// "docx", "xlsx", "pptx"); empty, without a log line, for any other extension. A failure is
// logged at Warn under LOG_TARGET and gives an empty text.
std::string extract_document_content(std::string_view path, std::string_view ext);

// The same over the file's bytes, already read; `path` names the file in log lines only.
// Office documents decompress at most `decompression_cap` bytes in all.
std::string extract_document_bytes(
    std::string_view path,
    std::string_view ext,
    std::shared_ptr<const std::string> bytes,
    uint64_t decompression_cap = platform::zip::DEFAULT_DECOMPRESSION_CAP);

}  // namespace vorlix::idx_store::content_extraction
