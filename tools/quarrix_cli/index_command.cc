// quarrix-cli index: JSON lines into an index folder, which a schema file creates when the
// folder holds no index yet.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/json.h"
#include "engine/core/error.h"
#include "engine/directory/directory.h"
#include "engine/directory/mmap_directory.h"
#include "engine/indexer/index_writer.h"
#include "engine/tokenizer/tokenizer_manager.h"

#include "tools/quarrix_cli/commands.h"
#include "tools/quarrix_cli/field_values.h"

namespace quarrix_cli {
namespace {

// An empty file is not a failure here: inserting nothing marks `text` as failed, not `in`, so the
// result is an empty string and the JSON parser has to judge it.
CliResult<std::string> read_schema_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in) {
        text << in.rdbuf();
    }
    if (!in) {
        return Err{failure(fmt::format("cannot read the schema file '{}': {}", path.string(),
                                       std::strerror(errno)))};
    }
    return text.str();
}

// What reading the JSON form lets through but an index must not have: a name that queries
// cannot write, a name given twice (only the later field could be reached), an analyzer the
// registry lacks (its field would silently index nothing).
CliResult<void> check_new_schema(const quarrix::Schema& schema, const std::filesystem::path& path) {
    // Puts the file's path in front of each reason, so the checks below state only what is wrong.
    const auto bad = [&](const std::string& why) {
        return Err{failure(fmt::format("bad schema in '{}': {}", path.string(), why))};
    };
    if (schema.num_fields() == 0) {
        return bad("it has no fields");
    }
    const quarrix::TokenizerManager tokenizers;
    std::set<std::string, std::less<>> names;
    for (const quarrix::FieldEntry& entry : schema.fields()) {
        const std::string name = quarrix::debug_str(entry.name());
        if (!quarrix::is_valid_field_name(entry.name())) {
            return bad(fmt::format("field name {} is empty or begins with '-'", name));
        }
        // insert reports false in `second` when the name is already in the set, so the later of
        // two equal names is the one that is refused.
        if (!names.insert(entry.name()).second) {
            return bad(fmt::format("field name {} is given twice", name));
        }
        // Null means the field has no text indexing and so no tokenizer to look up.
        const quarrix::TextFieldIndexing* indexing = entry.field_type().text_indexing();
        if (indexing != nullptr && !tokenizers.get(indexing->tokenizer)) {
            return bad(fmt::format("field {} names the unknown tokenizer {}", name,
                                   quarrix::debug_str(indexing->tokenizer)));
        }
    }
    return {};
}

// Goes from text to JSON to schema, then applies the checks above, and stops at the first step
// that fails. run_index calls this before it touches the index folder, so a bad schema leaves
// nothing behind.
CliResult<quarrix::Schema> read_schema(const std::filesystem::path& path) {
    const std::string text = QX_TRY(read_schema_text(path));
    const auto bad = [&](const quarrix::JsonError& error) {
        return Err{failure(fmt::format("bad schema in '{}': {}", path.string(), error.message))};
    };
    const quarrix::Result<nlohmann::ordered_json, quarrix::JsonError> json =
        quarrix::parse_json_unique_keys(text);
    if (!json) {
        return bad(json.error());
    }
    quarrix::Result<quarrix::Schema, quarrix::JsonError> schema = quarrix::Schema::from_json(*json);
    if (!schema) {
        return bad(schema.error());
    }
    QX_TRY(check_new_schema(*schema, path));
    return std::move(*schema);
}

// Shared by the two places that can fail to get write access, taking the creation lock and opening
// the writer, so that both read the same to the user.
CliError cannot_write(const std::string& folder, const quarrix::QuarrixError& error) {
    return failure(fmt::format("cannot write to the index at '{}': {}", folder, error.display()));
}

// A new index is created under the writer lock. A racing run's writer would otherwise take
// this run's meta.json, on its way in under a temporary name, for an abandoned temporary and
// delete it, or this run would replace a meta.json the other run had already committed to.
CliResult<quarrix::DirectoryLock> lock_for_creation(const std::filesystem::path& folder) {
    // The directory is opened only to take the lock and is gone when this returns. The lock moves
    // to the caller, who decides how long it is held.
    quarrix::Result<quarrix::MmapDirectory> directory = quarrix::MmapDirectory::open(folder);
    if (!directory) {
        return Err{
            failure(fmt::format("cannot open the index folder '{}': {}", folder.string(),
                                quarrix::QuarrixError(std::move(directory.error())).display()))};
    }
    quarrix::Result<quarrix::DirectoryLock, quarrix::LockError> lock =
        directory->acquire_lock(*quarrix::INDEX_WRITER_LOCK);
    if (!lock) {
        return Err{cannot_write(
            folder.string(),
            quarrix::QuarrixError::lock_failure(std::move(lock.error()),
                                                std::string(quarrix::WRITER_LOCK_EXPLANATION)))};
    }
    return std::move(*lock);
}

// Looks for meta.json twice. If the first look finds none, the lock is taken and the second look
// decides, because another run may have created the index in between. Without the second look this
// run would go on to create an index over the other one's.
CliResult<quarrix::Index> open_or_create(const IndexArgs& args, const quarrix::Schema& schema) {
    const std::string folder = args.index.string();
    std::error_code error;
    // A folder that already exists is not an error here, so the same call serves new and existing
    // indexes.
    std::filesystem::create_directories(args.index, error);
    if (error) {
        return Err{failure(
            fmt::format("cannot create the index folder '{}': {}", folder, error.message()))};
    }
    std::optional<quarrix::DirectoryLock> creation_lock;
    if (!std::filesystem::exists(args.index / quarrix::META_FILEPATH, error)) {
        creation_lock.emplace(QX_TRY(lock_for_creation(args.index)));
    }
    if (std::filesystem::exists(args.index / quarrix::META_FILEPATH, error)) {
        // This is the writer lock, so it must be released before run_index opens its writer. When
        // an index is created instead, the lock is held through create_in_dir and released as this
        // function returns.
        creation_lock.reset();
        quarrix::Index index = QX_TRY(open_existing_index(args.index));
        // The schema file is required for an existing index too and has to equal the stored
        // schema; it is never used to change it.
        if (index.schema() != schema) {
            return Err{
                failure(fmt::format("the schema in '{}' is not the schema of the index at '{}'",
                                    args.schema.string(), folder))};
        }
        const quarrix::Compressor compressor = index.settings().docstore_compression;
        // Naming the compressor the index already uses is accepted, so the same command line can
        // be run again. Without the flag, whatever the index uses is kept, and the default matters
        // only for a new index.
        if (args.compressor && *args.compressor != compressor) {
            return Err{failure(fmt::format(
                "the index at '{}' compresses its documents with {}: --compressor {} applies only "
                "to a new index",
                folder, quarrix::compressor_name(compressor),
                quarrix::compressor_name(*args.compressor)))};
        }
        return index;
    }
    quarrix::IndexSettings settings;
    settings.docstore_compression = args.compressor.value_or(quarrix::DEFAULT_COMPRESSOR);
    quarrix::IndexBuilder builder;
    builder.schema(schema).settings(settings);
    quarrix::Result<quarrix::Index> created = builder.create_in_dir(args.index);
    if (!created) {
        return Err{failure(
            fmt::format("cannot create an index at '{}': {}", folder, created.error().display()))};
    }
    return std::move(*created);
}

// The carriage return is in the list because getline removes only the newline, so an empty line of
// a file with CRLF endings arrives as "\r". An empty line finds no character and is blank as well.
bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The error is a bare message without a position, since only the caller knows the line number and
// adds it.
quarrix::Result<quarrix::Document, std::string> parse_line(const quarrix::Schema& schema,
                                                           std::string_view line) {
    const quarrix::Result<nlohmann::ordered_json, quarrix::JsonError> json =
        quarrix::parse_json_unique_keys(line);
    if (!json) {
        return Err{json.error().message};
    }
    return document_from_json(schema, *json);
}

// Adds the lines and commits as asked; counts what it did, also when it fails part-way.
// Each commit is reported on `out` as it lands, {"committed":<documents so far>,"opstamp":
// <its stamp>}, so that a caller killed or failed part-way knows what the index holds.
class LineIndexer {
  public:
    // Keeps references only, so the writer, the arguments and the stream must outlive this object.
    LineIndexer(quarrix::IndexWriter& writer, const IndexArgs& args, std::ostream& out)
        : writer_(writer), args_(args), out_(out) {}

    // With commit_every at 2 and five documents, commits land after the second and fourth, and a
    // last one takes the fifth. A line that fails ends the run through stop(), and later lines are
    // not read.
    CliResult<void> run(std::istream& input) {
        std::string line;
        uint64_t line_number = 0;
        while (std::getline(input, line)) {
            // Blank lines are counted before they are skipped, so the number in a message is the
            // line's place in the input.
            ++line_number;
            if (is_blank(line)) {
                continue;
            }
            quarrix::Result<quarrix::Document, std::string> document =
                parse_line(writer_.index().schema(), line);
            if (document) {
                if (quarrix::Result<quarrix::Opstamp> added =
                        writer_.add_document(std::move(*document));
                    !added) {
                    // Turns a refusal by the writer into the same kind of error as a line that
                    // does not parse, so the check below handles both and adds the line number.
                    document = Err{added.error().display()};
                }
            }
            if (!document) {
                return stop(fmt::format("line {}: {}", line_number, document.error()));
            }
            ++documents_;
            // commit() sets the count back to 0, so this compares the documents since the last
            // commit and not the total. The count is at least 1 here, so a commit_every of 0 would
            // never match.
            if (++uncommitted_ == args_.commit_every) {
                QX_TRY(commit());
            }
        }
        // The loop also ends at the normal end of input, which does not set badbit; only a real
        // read error does.
        if (input.bad()) {
            return stop(
                fmt::format("cannot read '{}' after line {}", args_.input.string(), line_number));
        }
        // Input without documents still gets one commit, so a successful run reports at least one.
        // When the last document has just completed a batch, no further empty commit follows.
        if (uncommitted_ > 0 || commits_ == 0) {
            QX_TRY(commit());
        }
        return {};
    }

    uint64_t documents() const { return documents_; }
    uint64_t commits() const { return commits_; }

  private:
    CliResult<void> commit() {
        const quarrix::Result<quarrix::Opstamp> done = writer_.commit();
        if (!done) {
            return Err{failure(fmt::format("the commit after {} documents failed: {}", documents_,
                                           done.error().display()))};
        }
        // std::endl flushes, so a caller reading through a pipe sees the line before more
        // documents are added. The counters change only after the commit has succeeded.
        out_ << fmt::format(R"({{"committed":{},"opstamp":{}}})", documents_, *done) << std::endl;
        ++commits_;
        uncommitted_ = 0;
        return {};
    }

    // The documents before the fault are kept: the caller can fix the line and go on from it.
    CliResult<void> stop(const std::string& why) {
        // With nothing uncommitted, the documents so far are already in the index. If this commit
        // fails, both reasons are reported and the statement below that the documents are
        // committed is not made.
        if (uncommitted_ > 0) {
            if (CliResult<void> committed = commit(); !committed) {
                return Err{failure(why + "; " + committed.error().message)};
            }
        }
        // Chooses the grammar: "1 document before it is committed", but "0 documents" and "3
        // documents before it are committed".
        const bool one = documents_ == 1;
        return Err{failure(fmt::format("{} ({} document{} before it {} committed)", why, documents_,
                                       one ? "" : "s", one ? "is" : "are"))};
    }

    quarrix::IndexWriter& writer_;
    const IndexArgs& args_;
    std::ostream& out_;
    // Counts the documents added in this run, whether committed or not; `uncommitted_` is the part
    // of them added since the last commit.
    uint64_t documents_ = 0;
    uint64_t uncommitted_ = 0;
    uint64_t commits_ = 0;
};

}  // namespace

// The schema is read and the input opened before the index folder is created, so a mistyped path
// for either fails without leaving an empty index.
CliResult<void> run_index(const IndexArgs& args, std::istream& standard_input, std::ostream& out) {
    const quarrix::Schema schema = QX_TRY(read_schema(args.schema));
    // Declared outside the branch because `input` may refer to it until the end of the function.
    // It stays unopened when the input is "-".
    std::ifstream file;
    if (args.input != "-") {
        file.open(args.input, std::ios::binary);
        if (!file) {
            return Err{failure(fmt::format("cannot read the input '{}': {}", args.input.string(),
                                           std::strerror(errno)))};
        }
    }
    std::istream& input = args.input == "-" ? standard_input : file;
    const quarrix::Index index = QX_TRY(open_or_create(args, schema));

    const auto start = std::chrono::steady_clock::now();
    quarrix::Result<quarrix::IndexWriter> writer =
        quarrix::writer_with_num_threads(index, args.threads, args.memory_mb * MEGABYTE);
    if (!writer) {
        return Err{cannot_write(args.index.string(), writer.error())};
    }
    LineIndexer indexer(*writer, args, out);
    // The outcome is kept and not returned at once, because finish_writing has to receive the
    // writer after a failed run as well.
    CliResult<void> indexed = indexer.run(input);
    QX_TRY(finish_writing(std::move(*writer), std::move(indexed)));
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // Written only when everything succeeded, as the last line after those of the commits. A
    // caller that does not see it can tell from the commit lines how far the run came.
    out << fmt::format(R"({{"documents":{},"seconds":{:.3f},"commits":{}}})", indexer.documents(),
                       seconds.count(), indexer.commits())
        << '\n';
    return {};
}

}  // namespace quarrix_cli
