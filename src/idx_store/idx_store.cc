/*
 * Keeps one on-disk file index open for the process. File records go through a shared,
 * mutex-guarded writer and stay pending until a commit, made either by a background thread or by a
 * direct call. Searches use a separate mutex-guarded reader that shows new commits once it is
 * reloaded. Creation opens the folder, rebuilds it empty if it is unusable, then starts the commit
 * thread; a later reload swaps a new writer and reader in place. Where both mutexes are needed
 * together, the writer's is taken before the reader's.
 */
#include "src/idx_store/idx_store.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <unistd.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/log.h"
#include "engine/common/thread.h"
#include "engine/core/index.h"
#include "engine/core/index_reader_builder.h"
#include "engine/schema/field_entry.h"
#include "engine/schema/field_type.h"
#include "engine/schema/term.h"
#include "engine/schema/value.h"

#include "src/idx_store/tokenization.h"
#include "src/user_setting.h"
#include "src/utils.h"

namespace vorlix::idx_store {

namespace fs = std::filesystem;
using quarrix::Err;
using quarrix::Index;
using quarrix::IndexReader;
using quarrix::IndexWriter;
using quarrix::Level;
using quarrix::QuarrixError;
using quarrix::Result;

namespace {

// Guards intervals, which the commit thread reads while another thread may be setting it.
std::mutex intervals_mutex;
CommitIntervals intervals;

// Returns a copy, so the commit loop holds no lock while it sleeps.
CommitIntervals current_intervals() {
    std::lock_guard lock(intervals_mutex);
    return intervals;
}

// Keeps both engine forms: is_lock_conflict later searches the display text, while create logs and
// reports the debug form.
InitError engine_error(const QuarrixError& error) {
    return InitError{error.display(), error.debug()};
}

// For the store's own messages, which have no separate debug form.
InitError message(std::string text) {
    return InitError{text, text};
}

// A reader built here keeps showing the same commit until reload is called on it, so whoever wants
// fresh results must reload first, as reload_reader and num_docs do.
Result<IndexReader> manual_reader(const Index& index) {
    return index.reader_builder()
        .with_reload_mode(quarrix::ReaderReloadMode::ManualReload)
        .try_into();
}

std::string io_text(const std::error_code& ec) {
    return ec.message();
}

// Deletes and recreates the folder, then writes a new empty index into it.
Result<Index, InitError> rebuild(const std::string& path) {
    std::error_code ec;
    // Moved aside in one step before it is emptied: a writer of the old index may still add a
    // file to it (its workers list their next segment after each commit), and emptying the
    // folder in place would then fail half way.
    const std::string aside = fmt::format("{}.old-{}", path, ::getpid());
    // With path "/d/idx" and process id 42 the old folder becomes "/d/idx.old-42". The id keeps
    // two processes from choosing the same name.
    fs::rename(path, aside, ec);
    // If the rename failed, ec is set and the folder is emptied in place instead. remove_all then
    // overwrites ec, so the check below sees the deletion's outcome and not the rename's. A path
    // that does not exist is no error for it.
    const std::string& doomed = ec ? path : aside;
    fs::remove_all(doomed, ec);
    if (ec) {
        return Err{message(fmt::format("删除损坏索引失败: {}", io_text(ec)))};
    }
    // Needed after both routes, since the folder has by now been either renamed away or deleted.
    fs::create_directories(path, ec);
    if (ec) {
        return Err{message(fmt::format("重新创建索引目录失败: {}", io_text(ec)))};
    }
    auto index = Index::create_in_dir(path, build_schema());
    if (!index) {
        return Err{
            message(fmt::format("重新创建索引失败: {} -> {}", path, index.error().display()))};
    }
    return std::move(*index);
}

// Opens the index in an existing folder, rebuilding it when it cannot be opened or read.
Result<Index, InitError> open_or_rebuild(const std::string& path) {
    // A failure to open costs all stored records: the folder is replaced by an empty index instead
    // of the error being returned.
    auto index = Index::open_in_dir(path);
    if (!index) {
        QX_LOG(Level::Error, INIT_TARGET, "打开现有索引失败: {} -> {}", path,
               index.error().display());
        return rebuild(path);
    }
    QX_LOG(Level::Info, INIT_TARGET, "成功打开现有索引: {}", path);
    // This reader is only a test and is dropped on return. An index can open and still have
    // segments that cannot be read, which shows when a reader is built. Callers build their own
    // reader afterwards.
    auto reader = manual_reader(*index);
    if (!reader) {
        QX_LOG(Level::Error, INIT_TARGET, "索引验证失败（无法创建 reader）: {} -> 重建索引",
               reader.error().display());
        return rebuild(path);
    }
    QX_LOG(Level::Info, INIT_TARGET, "索引验证通过");
    return std::move(*index);
}

// A file of the index folder is gone, as after the pipeline deleted the folder. The engine
// names a missing file it reads "FileDoesNotExist", and one it writes with the system's text.
bool names_missing_file(std::string_view text) {
    return text.find("FileDoesNotExist") != std::string_view::npos ||
           text.find("No such file or directory") != std::string_view::npos;
}

// Body of the "idx-commit" thread; it has no exit. Its copy of the shared pointer keeps the mutex
// and the writer inside it alive for as long as the thread runs.
void commit_loop(std::shared_ptr<quarrix::Mutex<IndexWriter>> writer) {
    for (;;) {
        {
            // The inner block ends before the pause, so adds and deletes can take the lock while
            // the loop sleeps. Moving the sleep inside would block them for seconds at a time.
            auto guard = writer->lock_ignoring_poison();
            // Poison means a thread failed while holding the lock. The loop still tries to commit,
            // so changes buffered before that failure can reach the disk.
            if (writer->is_poisoned()) {
                QX_LOG(Level::Warn, INIT_TARGET, "检测到 writer 锁中毒，尝试恢复...");
                auto result = guard->commit();
                if (result) {
                    QX_LOG(Level::Info, INIT_TARGET, "从 poisoned lock 恢复成功");
                } else {
                    QX_LOG(Level::Error, INIT_TARGET, "从 poisoned lock 恢复失败: {}",
                           result.error().display());
                }
            } else if (auto result = guard->commit(); !result) {
                std::string text = result.error().display();
                // A deleted index folder would make this fail again on each pass until
                // reload_index swaps the writer, so that case is left out of the log.
                if (!names_missing_file(text)) {
                    QX_LOG(Level::Warn, INIT_TARGET, "后台提交失败: {}", text);
                }
            }
        }
        // Pauses and flag are read once per pass, so a change takes effect after the current
        // sleep. With the defaults, a full walk that starts just after a 3 s pause began gets its
        // first 10 s pause after the next commit.
        CommitIntervals pause = current_intervals();
        std::this_thread::sleep_for(indexing::IS_FULL_INDEXING.load(std::memory_order_relaxed)
                                        ? pause.full_indexing
                                        : pause.normal);
    }
}

// Recognises the conflict by the engine's wording, because InitError carries text and no error
// code. If that wording changes, create stops retrying.
bool is_lock_conflict(std::string_view text) {
    return text.find("LockBusy") != std::string_view::npos ||
           text.find("index lock") != std::string_view::npos;
}

}  // namespace

void set_commit_intervals(CommitIntervals value) {
    std::lock_guard lock(intervals_mutex);
    intervals = value;
}

// Ids follow the order of the add calls, starting at 0, and must match the name_field to
// raw_content_field constants in IdxStore. Inserting or reordering a field here without changing
// those would write values into the wrong fields.
quarrix::Schema build_schema() {
    using quarrix::BytesOptions;
    using quarrix::FieldEntry;
    using quarrix::IndexRecordOption;
    using quarrix::TextFieldIndexing;
    using quarrix::TextOptions;
    const TextFieldIndexing positions{IndexRecordOption::Position, true, "default"};
    const TextOptions stored_text{positions, true};
    // Used for "content", which holds the tokenized text: it can be searched but not read back.
    // The readable original is kept in "raw_content".
    const TextOptions unstored_text{positions, false};
    quarrix::SchemaBuilder builder;
    builder.add_text_field("name", stored_text);
    builder.add_field(FieldEntry::new_bytes("path", BytesOptions{true, true, false, true}));
    builder.add_field(FieldEntry::new_bytes("is_dir", BytesOptions{true, true, false, false}));
    builder.add_text_field("ext", stored_text);
    builder.add_text_field("content", unstored_text);
    builder.add_text_field("raw_content", stored_text);
    return std::move(builder).build();
}

std::string default_index_path() {
    return utils::data_dir() + "/vorlixcachedata/idx";
}

// Runs once, through IDX_STORE. Only the text of an InitError is passed on, since callers there
// take a plain string.
Result<std::unique_ptr<IdxStore>, std::string> init_store() {
    const std::string path = default_index_path();
    std::printf("正在初始化搜索索引，路径: %s\n", path.c_str());
    std::fflush(stdout);
    // The flush above makes the start line visible before this call, which can take long when an
    // index is opened or rebuilt.
    auto store = IdxStore::create(path);
    if (!store) {
        return Err{std::move(store.error().text)};
    }
    return std::move(*store);
}

// The field constants are declared before the parsers in the class, so they are already
// initialised when the parsers read them here. Moving them below the parsers would break that.
IdxStore::IdxStore(std::string index_path,
                   std::shared_ptr<quarrix::Mutex<IndexWriter>> writer,
                   IndexReader reader,
                   const Index& index)
    : name_content_parser_(quarrix::QueryParser::for_index(index, {name_field, content_field})),
      ext_parser_(quarrix::QueryParser::for_index(index, {ext_field})),
      content_parser_(quarrix::QueryParser::for_index(index, {content_field})),
      segmenter_(TextLayer::load()),
      index_path_(std::move(index_path)),
      writer_(std::move(writer)),
      reader_(std::make_shared<quarrix::Mutex<IndexReader>>(std::move(reader))) {
    // A match in the name weighs twice as much as the same match in the content, so files named
    // after the keyword tend to rank first.
    name_content_parser_.set_field_boost(name_field, 2.0f);
    name_content_parser_.set_field_boost(content_field, 1.0f);
}

// Order matters: the folder must exist before an index is opened or created in it, and the index
// before its writer and reader.
Result<std::unique_ptr<IdxStore>, InitError> IdxStore::try_new(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        fs::create_directories(path, ec);
        if (ec) {
            return Err{message(fmt::format("创建索引目录失败: {} -> {}", path, io_text(ec)))};
        }
    }
    std::optional<Index> index;
    // meta.json decides whether there is an index to open. A folder without it, such as one just
    // made above, gets a new index and is not treated as damaged.
    if (fs::exists(fs::path(path) / "meta.json", ec)) {
        index.emplace(QX_TRY(open_or_rebuild(path)));
    } else {
        auto created = Index::create_in_dir(path, build_schema());
        if (!created) {
            return Err{
                message(fmt::format("创建新索引失败: {} -> {}", path, created.error().display()))};
        }
        index.emplace(std::move(*created));
    }

    // Tries four threads with a large buffer first, then two with a quarter of it, for machines
    // short of memory. If both fail, the second error is the one returned, and create checks that
    // text for a lock conflict.
    auto writer = quarrix::writer_with_num_threads(*index, 4, 256'000'000);
    if (!writer) {
        QX_LOG(Level::Warn, INIT_TARGET, "使用256MB缓冲区创建writer失败: {}，尝试使用较小缓冲区",
               writer.error().display());
        writer = quarrix::writer_with_num_threads(*index, 2, 64'000'000);
        if (!writer) {
            return Err{engine_error(writer.error())};
        }
    }
    // Shared because both the store and the commit thread use this one mutex and writer.
    auto shared_writer = std::make_shared<quarrix::Mutex<IndexWriter>>(std::move(*writer));
    // The lambda copies the pointer, so the thread's use of the writer does not depend on the
    // store object. The first commit comes at once, before any pause.
    quarrix::spawn_thread("idx-commit", [shared_writer] { commit_loop(shared_writer); });

    auto reader = manual_reader(*index);
    if (!reader) {
        return Err{engine_error(reader.error())};
    }
    return std::unique_ptr<IdxStore>(
        new IdxStore(path, std::move(shared_writer), std::move(*reader), *index));
}

Result<std::unique_ptr<IdxStore>, InitError> IdxStore::create(const std::string& path) {
    auto store = try_new(path);
    if (store) {
        return store;
    }
    // Only a lock conflict can pass by itself, so other failures are returned without a second
    // attempt.
    if (!is_lock_conflict(store.error().text)) {
        QX_LOG(Level::Error, INIT_TARGET, "创建索引失败: {}", store.error().debug);
        return Err{message(fmt::format("创建索引失败: {}", store.error().debug))};
    }
    QX_LOG(Level::Error, INIT_TARGET, "检测到索引锁冲突，尝试清理旧锁文件后重试...");
    // The lock may be held by a live writer in another process: deleting its file would let
    // two writers work on one folder. Only wait and try again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A full new attempt, including the folder checks, since the other process may have changed
    // the folder during the wait.
    store = try_new(path);
    if (store) {
        QX_LOG(Level::Error, INIT_TARGET, "重试成功，索引已初始化");
        return store;
    }
    std::string text = fmt::format("创建索引失败（重试后仍失败）: {}", store.error().debug);
    QX_LOG(Level::Error, INIT_TARGET, "{}", text);
    return Err{message(std::move(text))};
}

// The four wrappers from here on bind the tokenization functions to this store's segmenter;
// ascii_tokenize needs none and is therefore static.
std::string IdxStore::tokenize(std::string text) const {
    return tokenization::tokenize(segmenter_, std::move(text));
}
std::string IdxStore::search_tokenize(std::string keyword) const {
    return tokenization::search_tokenize(segmenter_, std::move(keyword));
}
std::string IdxStore::search_tokenized(std::string keyword) const {
    return tokenization::search_tokenized(segmenter_, std::move(keyword));
}
std::string IdxStore::ascii_tokenize(std::string text) {
    return tokenization::ascii_tokenize(std::move(text));
}

content_extraction::ContentPair IdxStore::process_file_content(std::string_view path,
                                                               std::string_view ext,
                                                               bool is_dir,
                                                               uint64_t max_read_content_file_size,
                                                               bool index_file_content) const {
    // Hands the extractor two callbacks, so it needs no knowledge of the store: one tokenizes with
    // this store's segmenter, the other reads the size limit from the settings anew at each call,
    // unlike the fixed limit passed as an argument.
    const content_extraction::ContentStore store{
        [this](std::string_view raw) { return tokenize(std::string(raw)); },
        [] {
            return user_setting::USER_SETTING->read("user setting")->max_read_content_file_size;
        }};
    return content_extraction::process_file_content(path, ext, is_dir, max_read_content_file_size,
                                                    index_file_content, store);
}

std::string IdxStore::extract_document_content(std::string_view path, std::string_view ext) {
    return content_extraction::extract_document_content(path, ext);
}

// Shows the reader the latest commit. On a poisoned lock or a failed reload it keeps serving the
// earlier state, and the caller is not told.
void IdxStore::reload_reader() {
    auto guard = reader_->lock_ignoring_poison();
    if (reader_->is_poisoned()) {
        return;
    }
    if (auto result = guard->reload(); !result) {
        QX_LOG(Level::Warn, INIT_TARGET, "重新加载 reader 失败: {}", result.error().display());
    }
}

// Reloads first, so the count includes the latest commit but not pending adds. A failed reload is
// ignored and the count then comes from the earlier state.
uint64_t IdxStore::num_docs() {
    {
        auto guard = reader_->lock_ignoring_poison();
        if (!reader_->is_poisoned()) {
            (void)guard->reload();
        }
    }
    // The block above has released the reader lock before it is taken again here. This second
    // guard is a temporary that lasts until the searcher is obtained, so the counting itself runs
    // unlocked.
    auto searcher = safe_reader_lock()->searcher();
    return searcher->num_docs();
}

// Returns the guard even when poisoned, so searches can go on. Release it before calling
// reload_reader, num_docs or commit on the same thread, as each locks the same mutex.
quarrix::Mutex<IndexReader>::Guard IdxStore::safe_reader_lock() {
    auto guard = reader_->lock_ignoring_poison();
    if (reader_->is_poisoned()) {
        QX_LOG(Level::Warn, STORE_TARGET, "reader 锁中毒，尝试恢复...");
    }
    return guard;
}

void IdxStore::reload_index(bool rebuild_existing) {
    QX_LOG(Level::Info, INIT_TARGET, "重新加载索引，路径: {}", index_path_);
    // Held until the new writer is in place: the old one addresses its files by the folder's
    // name, so a commit loop pass between here and the swap would write the old writer's
    // meta.json into the new folder, naming segments that are not there.
    auto writer_guard = writer_->lock_ignoring_poison();
    // With a poisoned lock the old writer is neither committed nor replaced further down; only the
    // reader can then change.
    if (!writer_->is_poisoned()) {
        // A failure here does not stop the reload, since a damaged or deleted folder is a usual
        // reason for calling it.
        if (auto result = writer_guard->commit(); !result) {
            QX_LOG(Level::Warn, INIT_TARGET, "提交旧索引失败（可能已损坏）: {}",
                   result.error().display());
        }
        // A merge still running would write its segment, then its meta.json, into whatever
        // folder then carries the name.
        writer_guard->segment_updater().wait_merging_threads();
    }
    std::error_code ec;
    // Checked after the commit and the merges, so that it reflects the folder as they left it.
    const bool fresh = !fs::exists(index_path_, ec);
    std::optional<Index> index;
    if (fresh) {
        QX_LOG(Level::Info, INIT_TARGET, "索引目录不存在，创建新的空索引");
        fs::create_directories(index_path_, ec);
        auto created = Index::create_in_dir(index_path_, build_schema());
        if (!created) {
            QX_LOG(Level::Error, INIT_TARGET, "创建新索引失败: {} -> {}", index_path_,
                   created.error().display());
            // This return, like the one in the other branch, leaves both the old writer and the
            // old reader in use; the guard's destructor releases the lock.
            return;
        }
        index.emplace(std::move(*created));
    } else {
        QX_LOG(Level::Info, INIT_TARGET, "索引目录存在，尝试打开现有索引");
        // rebuild discards the contents unconditionally, while open_or_rebuild does so only if the
        // index cannot be opened or read.
        auto opened = rebuild_existing ? rebuild(index_path_) : open_or_rebuild(index_path_);
        if (!opened) {
            QX_LOG(Level::Error, INIT_TARGET, "{}", opened.error().text);
            return;
        }
        index.emplace(std::move(*opened));
    }
    const std::string_view which = fresh || rebuild_existing ? "新的空索引" : "现有索引";

    auto writer = quarrix::writer_with_num_threads(*index, 2, 64'000'000);
    // A writer that cannot be created or swapped does not end the function: the reader below is
    // still replaced.
    if (!writer) {
        QX_LOG(Level::Error, INIT_TARGET, "创建 IndexWriter 失败，保留旧的 writer: {}",
               writer.error().display());
    } else if (writer_->is_poisoned()) {
        QX_LOG(Level::Error, INIT_TARGET, "writer 锁中毒，保留旧的 writer");
    } else {
        *writer_guard = std::move(*writer);
        // The new writer was assigned into the existing mutex, not put behind a new shared
        // pointer. The commit thread holds its own copy of that pointer and would otherwise go on
        // committing the old writer.
        QX_LOG(Level::Info, INIT_TARGET, "IndexWriter 已更新为{}", which);
    }
    // Released early, so that building the reader does not hold up adds and commits, and the
    // writer lock is not held while the reader lock is taken.
    writer_guard.native().unlock();

    auto reader = manual_reader(*index);
    if (!reader) {
        QX_LOG(Level::Error, INIT_TARGET, "创建 IndexReader 失败，保留旧的 reader: {}",
               reader.error().display());
        return;
    }
    // Locked only for the swap, so searches can use the old reader while the new one is being
    // built.
    auto guard = reader_->lock_ignoring_poison();
    if (reader_->is_poisoned()) {
        QX_LOG(Level::Error, INIT_TARGET, "reader 锁中毒，保留旧的 reader");
        return;
    }
    *guard = std::move(*reader);
    QX_LOG(Level::Info, INIT_TARGET, "IndexReader 已更新为{}", which);
}

// Hands out the guard even when poisoned: callers log their own message and carry on writing, so
// one failed thread does not stop indexing.
quarrix::Mutex<IndexWriter>::Guard IdxStore::lock_writer(std::string_view poisoned_message) {
    auto guard = writer_->lock_ignoring_poison();
    if (writer_->is_poisoned()) {
        QX_LOG(Level::Warn, INDEXING_TARGET, "{}", poisoned_message);
    }
    return guard;
}

// Builds the one record shape that all the add methods write. The field kinds must agree with
// build_schema.
quarrix::Document IdxStore::record(std::string_view name,
                                   std::string_view path,
                                   bool is_dir,
                                   std::string_view ext,
                                   content_extraction::ContentPair content) const {
    quarrix::Document doc;
    doc.add_field_value(name_field, quarrix::Value::str(tokenize(std::string(name))));
    // Stored as the exact bytes given, because path_term deletes by the same bytes. Changing the
    // form of the path in one place only would leave old records undeletable.
    doc.add_field_value(path_field,
                        quarrix::Value::bytes(quarrix::Bytes(
                            reinterpret_cast<const uint8_t*>(path.data()), path.size())));
    // The flag is the ASCII character '1' or '0', not the number 1 or 0; a query on this field has
    // to use the same byte.
    doc.add_field_value(
        is_dir_field,
        quarrix::Value::bytes(std::vector<uint8_t>{static_cast<uint8_t>(is_dir ? '1' : '0')}));
    doc.add_field_value(ext_field, quarrix::Value::str(is_dir ? std::string() : std::string(ext)));
    // The two halves of the pair go to different fields: the tokenized text to be searched, the
    // raw text to be read back. Both are empty in the fast batches, which pass {}.
    doc.add_field_value(content_field, quarrix::Value::str(std::move(content.tokenized)));
    doc.add_field_value(raw_content_field, quarrix::Value::str(std::move(content.raw)));
    return doc;
}

namespace {

// Matches a path byte for byte, with no folding of case or slashes: "a/b" does not find a record
// stored as "a\b".
quarrix::Term path_term(quarrix::Field field, std::string_view path) {
    return quarrix::Term::from_field_bytes(
        field, quarrix::Bytes(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
}

}  // namespace

void IdxStore::add(const std::string& name, const std::string& path, bool is_dir, std::string ext) {
    // Always replace: during a walk every watcher event would otherwise add another record
    // of the same path.
    _del(path);
    uint64_t limit = 0;
    bool index_content = false;
    {
        // The settings guard ends with this block, before the file is read. The limit callback in
        // process_file_content reads the same settings again.
        auto settings = user_setting::USER_SETTING->read("user setting");
        limit = settings->max_read_content_file_size;
        index_content = settings->index_file_content;
    }
    if (is_dir) {
        ext.clear();
    }
    // Runs without the writer lock, which _del has already released, so reading a large file does
    // not hold up other writers or the commit loop.
    auto content = process_file_content(path, ext, is_dir, limit, index_content);
    quarrix::Document doc = record(name, path, is_dir, ext, std::move(content));
    auto guard = writer_->lock_ignoring_poison();
    if (writer_->is_poisoned()) {
        QX_LOG(Level::Warn, INDEXING_TARGET, "writer 锁中毒，尝试恢复并添加文档...");
        if (auto result = guard->add_document(std::move(doc)); !result) {
            QX_LOG(Level::Error, INDEXING_TARGET,
                   "从 poisoned lock 添加文档失败: path={}, error={}", path,
                   result.error().display());
        }
    } else if (auto result = guard->add_document(std::move(doc)); !result) {
        QX_LOG(Level::Warn, INDEXING_TARGET, "添加文档失败: path={}, error={}", path,
               result.error().display());
    }
}

// Deletes nothing, so a path that is already indexed or occurs twice in entries gets a further
// record. Content stays empty until update_content_batch fills it in. One lock covers the whole
// batch, and a failed entry is logged and skipped.
void IdxStore::add_batch_fast(const std::vector<FileEntry>& entries) {
    auto guard = lock_writer("writer 锁中毒，尝试恢复...");
    for (const FileEntry& entry : entries) {
        auto result =
            guard->add_document(record(entry.name, entry.path, entry.is_dir, entry.ext, {}));
        if (!result) {
            QX_LOG(Level::Warn, INDEXING_TARGET, "快速添加文档失败: path={}, error={}", entry.path,
                   result.error().display());
        }
    }
}

// When a path occurs twice in entries, the second round deletes the record the first one added, so
// the last entry wins. Content indexed earlier for a path is dropped too, as the new record has
// none.
void IdxStore::replace_batch_fast(const std::vector<FileEntry>& entries) {
    auto guard = lock_writer("writer 锁中毒，尝试恢复...");
    for (const FileEntry& entry : entries) {
        // Stamped before the add: the delete reaches only the records already there.
        guard->delete_term(path_term(path_field, entry.path));
        auto result =
            guard->add_document(record(entry.name, entry.path, entry.is_dir, entry.ext, {}));
        if (!result) {
            QX_LOG(Level::Warn, INDEXING_TARGET, "快速添加文档失败: path={}, error={}", entry.path,
                   result.error().display());
        }
    }
}

// The writer lock is held while the files are read, so the commit loop and other writers wait for
// the whole batch; its size sets how long.
void IdxStore::update_content_batch(const std::vector<QueuedFile>& items) {
    auto guard = lock_writer("writer 锁中毒，尝试恢复...");
    uint64_t limit = 0;
    bool index_content = false;
    {
        auto settings = user_setting::USER_SETTING->read("user setting");
        limit = settings->max_read_content_file_size;
        index_content = settings->index_file_content;
    }
    // Content the user turned off is not read, here as in add.
    if (!index_content) {
        return;
    }
    for (const QueuedFile& item : items) {
        auto content = process_file_content(item.path, item.ext, false, limit, true);
        // Tested before the delete, so a file that yields no text keeps the record it has. Of
        // three items where the second is empty, the first and third are replaced and the second
        // stays findable by name.
        if (content.tokenized.empty()) {
            continue;
        }
        guard->delete_term(path_term(path_field, item.path));
        auto result =
            guard->add_document(record(item.name, item.path, false, item.ext, std::move(content)));
        if (!result) {
            QX_LOG(Level::Warn, INDEXING_TARGET, "更新文档内容失败: path={}, error={}", item.path,
                   result.error().display());
        }
    }
}

// The record disappears from searches only after a commit and a reader reload.
void IdxStore::_del(std::string_view path) {
    auto guard = lock_writer("writer 锁中毒，尝试恢复并删除文档...");
    guard->delete_term(path_term(path_field, path));
}

void IdxStore::commit() {
    auto guard = lock_writer("writer 锁中毒，尝试恢复并提交...");
    auto result = guard->commit();
    if (result) {
        // Called with the writer lock still held, which fixes the order writer, then reader. Code
        // that holds the reader lock must therefore not wait for the writer.
        reload_reader();
        return;
    }
    const std::string text = result.error().display();
    QX_LOG(Level::Error, INDEXING_TARGET, "索引提交失败: {}", text);
    // Only a missing index file, including a ".del" file, leads to the rollback. After other
    // failures the writer keeps its pending changes for a later commit.
    if (!names_missing_file(text) && text.find(".del") == std::string::npos) {
        return;
    }
    QX_LOG(Level::Warn, INDEXING_TARGET, "检测到索引文件缺失，尝试回滚操作...");
    // Gives up every change since the last successful commit; those files have to be added again
    // to be found.
    if (auto rolled = guard->rollback(); rolled) {
        QX_LOG(Level::Info, INDEXING_TARGET, "已回滚未提交的索引更改");
    } else {
        QX_LOG(Level::Error, INDEXING_TARGET, "回滚失败: {}", rolled.error().display());
    }
}

std::vector<file_view::FileView> IdxStore::parse_file_views(const std::vector<std::string>& paths) {
    std::vector<file_view::FileView> rows;
    std::unordered_set<std::string> seen;
    for (const std::string& path : paths) {
        // Duplicates are detected on the converted form, but the row is built from the path as
        // given. The first occurrence sets the position in the result.
        if (!seen.insert(file_view::abs_path_of(path)).second) {
            continue;
        }
        if (auto row = file_view::build_row(path)) {
            rows.push_back(std::move(*row));
        } else {
            // Uses the original string, since the delete must match the stored bytes. It takes the
            // writer lock, so callers must not be holding it.
            _del(path);
        }
    }
    return rows;
}

}  // namespace vorlix::idx_store
