// The application's one file index over the engine: the folder vorlixcachedata/idx in the
// data folder, its six-field schema, one writer committed by a background loop and one reader
// reloaded on demand, and the file records written into it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/lazy.h"
#include "engine/common/result.h"
#include "engine/common/sync.h"
#include "engine/indexer/index_writer.h"
#include "engine/query_parser/query_parser.h"
#include "engine/reader/index_reader.h"
#include "engine/schema/field.h"
#include "engine/schema/schema.h"

#include "src/file_view.h"
#include "src/idx_store/content_extraction.h"
#include "src/idx_store/text_layer.h"

namespace vorlix::idx_store {

inline constexpr std::string_view INIT_TARGET = "vorlix::idx_store::init";
inline constexpr std::string_view STORE_TARGET = "vorlix::idx_store";
inline constexpr std::string_view INDEXING_TARGET = "vorlix::idx_store::indexing";

namespace indexing {
// True from process start until the start-up run ends, and again during a full walk: the
// commit loop then commits less often. Relaxed: it only paces the loop.
inline std::atomic<bool> IS_FULL_INDEXING{true};
}  // namespace indexing

// The commit loop's pauses; tests shorten them so they wait for a commit, not a sleep. Read
// once per pass.
struct CommitIntervals {
    std::chrono::milliseconds normal{3000};
    std::chrono::milliseconds full_indexing{10000};
};
void set_commit_intervals(CommitIntervals intervals);

// One walked file or folder.
struct FileEntry {
    std::string name;
    std::string path;
    bool is_dir = false;
    std::string ext;
};

// One file waiting for its content.
struct QueuedFile {
    std::string path;
    std::string ext;
    std::string name;

    friend bool operator==(const QueuedFile&, const QueuedFile&) = default;
};

// Why the store could not be created: the text callers are given, and the debug form the log
// lines show (the same text for the store's own messages, the engine's debug form otherwise).
struct InitError {
    std::string text;
    std::string debug;
};

// Lives for the whole process once created; every member may be used from any thread.
class IdxStore {
  public:
    // One attempt at opening, repairing or creating the index folder at `path`.
    static quarrix::Result<std::unique_ptr<IdxStore>, InitError> try_new(const std::string& path);
    // try_new, retried once after 100 ms when another writer holds the folder's lock. The lock
    // file is never deleted: it may belong to a live writer in another process.
    static quarrix::Result<std::unique_ptr<IdxStore>, InitError> create(const std::string& path);

    IdxStore(const IdxStore&) = delete;
    IdxStore& operator=(const IdxStore&) = delete;

    // Text layer.
    std::string tokenize(std::string text) const;
    std::string search_tokenize(std::string keyword) const;
    std::string search_tokenized(std::string keyword) const;
    static std::string ascii_tokenize(std::string text);
    content_extraction::ContentPair process_file_content(std::string_view path,
                                                         std::string_view ext,
                                                         bool is_dir,
                                                         uint64_t max_read_content_file_size,
                                                         bool index_file_content) const;
    static std::string extract_document_content(std::string_view path, std::string_view ext);

    // Commits the current writer, then swaps in a writer and reader over the folder as it now
    // is: a new empty index where the folder is gone, the existing one where it opens, a
    // rebuilt one where it exists but cannot be opened. Failures are logged at Error and the
    // old writer or reader is kept.
    // With `rebuild_existing`, a folder that is still there (a clearing could not delete it)
    // is deleted and rebuilt empty rather than opened.
    void reload_index(bool rebuild_existing = false);
    void reload_reader();
    uint64_t num_docs();
    quarrix::Mutex<quarrix::IndexReader>::Guard safe_reader_lock();

    // File records. None commits; the commit loop or commit() does.
    void add(const std::string& name, const std::string& path, bool is_dir, std::string ext);
    void add_batch_fast(const std::vector<FileEntry>& entries);
    // add_batch_fast over an index that may already hold some of the entries: each entry's
    // earlier records are deleted before it is added.
    void replace_batch_fast(const std::vector<FileEntry>& entries);
    void update_content_batch(const std::vector<QueuedFile>& items);
    void _del(std::string_view path);
    void commit();

    // The rows of the paths whose files exist, first occurrence of each "\"-or-"/" form;
    // the records of missing files are deleted at the next commit.
    std::vector<file_view::FileView> parse_file_views(const std::vector<std::string>& paths);

    // Searches. Each reloads the reader and leases one searcher; none fails: a keyword or
    // option that cannot be parsed, or a failed search, is logged at Error and answers empty
    // rows. A path indexed twice gives one row. A limit of 0 answers empty rows.
    // Names and contents, best first; a blank keyword lists recent files instead.
    file_view::SearchResult search_with_filter(const std::string& kw,
                                               uint64_t limit,
                                               std::optional<bool> is_dir_opt,
                                               const std::optional<std::string>& ext_opt);
    // search_with_filter widened to the page, then filtered by excluded extensions, time
    // (seconds) and size (bytes) bounds, all inclusive, sorted, and cut to the page.
    file_view::PaginatedSearchResult search_with_filter_paginated(
        const std::string& kw,
        uint64_t page_no,
        uint64_t page_size,
        std::optional<bool> is_dir_opt,
        const std::optional<std::string>& ext_opt,
        const std::optional<std::string>& exclude_ext_opt,
        std::optional<uint64_t> modified_time_start,
        std::optional<uint64_t> modified_time_end,
        std::optional<uint64_t> size_min,
        std::optional<uint64_t> size_max,
        const std::optional<std::string>& sort_field,
        const std::optional<std::string>& sort_order);
    // Contents only; each row carries the excerpt around its first keyword word.
    std::vector<file_view::FileView> search_content(const std::string& kw, uint64_t limit);
    // At most 150 characters of `text` from 5 before the first place a word of `kw` occurs,
    // case ignored, trimmed, with "..." where the text goes on; none when no word occurs.
    static std::optional<std::string> make_snippet_from_text(std::string_view text,
                                                             std::string_view kw);
    // Of the first 2 × limit documents, the existing files, newest modification first.
    std::vector<file_view::FileView> search_recent_files(uint64_t limit);
    // Names only (no path, times or size): the records the keyword finds, else those with a
    // name term within one edit of the keyword's beginning.
    std::vector<file_view::FileView> suggest(const std::string& kw, uint64_t limit);

    const TextLayer& segmenter() const { return segmenter_; }
    const std::string& index_path() const { return index_path_; }
    const quarrix::QueryParser& name_content_parser() const { return name_content_parser_; }
    const quarrix::QueryParser& ext_parser() const { return ext_parser_; }
    const quarrix::QueryParser& content_parser() const { return content_parser_; }

    const quarrix::Field name_field{0};
    const quarrix::Field path_field{1};
    const quarrix::Field is_dir_field{2};
    const quarrix::Field ext_field{3};
    const quarrix::Field content_field{4};
    const quarrix::Field raw_content_field{5};

  private:
    IdxStore(std::string index_path,
             std::shared_ptr<quarrix::Mutex<quarrix::IndexWriter>> writer,
             quarrix::IndexReader reader,
             const quarrix::Index& index);

    quarrix::Mutex<quarrix::IndexWriter>::Guard lock_writer(std::string_view poisoned_message);
    quarrix::Document record(std::string_view name,
                             std::string_view path,
                             bool is_dir,
                             std::string_view ext,
                             content_extraction::ContentPair content) const;

    quarrix::QueryParser name_content_parser_;
    quarrix::QueryParser ext_parser_;
    quarrix::QueryParser content_parser_;
    TextLayer segmenter_;
    std::string index_path_;
    std::shared_ptr<quarrix::Mutex<quarrix::IndexWriter>> writer_;
    std::shared_ptr<quarrix::Mutex<quarrix::IndexReader>> reader_;
};

// The six fields, in this order, with the same calls each time: every index the store makes
// has the same field ids.
quarrix::Schema build_schema();

// data_dir() + "/vorlixcachedata/idx".
std::string default_index_path();

// Prints the start line and creates the store at default_index_path(); the error text of a
// failed creation is kept.
quarrix::Result<std::unique_ptr<IdxStore>, std::string> init_store();
// The store, or the error of its one creation, which every later use gets again without a
// new attempt. Its run-once lock is the creation's guard: concurrent first uses wait for it.
inline constinit quarrix::Lazy<quarrix::Result<std::unique_ptr<IdxStore>, std::string>> IDX_STORE{
    &init_store};

}  // namespace vorlix::idx_store
