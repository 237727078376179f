// quarrix-cli delete, merge and stats: an existing index changed by term or merge, and its
// segments described.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/common/debug_fmt.h"
#include "engine/core/error.h"
#include "engine/directory/directory.h"
#include "engine/indexer/index_writer.h"

#include "tools/quarrix_cli/commands.h"
#include "tools/quarrix_cli/field_values.h"

namespace quarrix_cli {
namespace {

using Json = nlohmann::ordered_json;

// Delete and merge index nothing: the writer's least budget is plenty.
constexpr size_t MAINTENANCE_HEAP_BYTES = quarrix::MEMORY_BUDGET_NUM_BYTES_MIN;

// Opening the writer takes the folder's writer lock, so this call fails while another process
// holds it, and that error becomes the "cannot write to the index" line. Callers pass the writer
// they get on to finish_writing.
CliResult<quarrix::IndexWriter> open_writer(const quarrix::Index& index,
                                            const std::filesystem::path& folder) {
    quarrix::Result<quarrix::IndexWriter> writer =
        quarrix::writer_with_num_threads(index, 1, MAINTENANCE_HEAP_BYTES);
    if (!writer) {
        return Err{failure(fmt::format("cannot write to the index at '{}': {}", folder.string(),
                                       writer.error().display()))};
    }
    return std::move(*writer);
}

// Asks the index for its list again on each call and keeps nothing between calls. run_delete
// relies on this: the same call before and after its commit gives the two states it compares.
CliResult<std::vector<quarrix::SegmentMeta>> committed_segments(
    const quarrix::Index& index, const std::filesystem::path& folder) {
    quarrix::Result<std::vector<quarrix::SegmentMeta>> segments = index.searchable_segment_metas();
    if (!segments) {
        return Err{failure(fmt::format("cannot read the segments of the index at '{}': {}",
                                       folder.string(), segments.error().display()))};
    }
    return std::move(*segments);
}

// Gives 0 for an index without segments, so stats on an empty index prints a count of 0 rather
// than failing.
uint64_t live_documents(const std::vector<quarrix::SegmentMeta>& segments) {
    uint64_t count = 0;
    for (const quarrix::SegmentMeta& segment : segments) {
        count += segment.num_docs();
    }
    return count;
}

}  // namespace

// The folder and its meta file are checked before the engine opens anything, so the two ordinary
// mistakes, a wrong path and a folder that is no index, each get a message of their own. Nothing
// is created here. The checks use the error_code overloads, so a file system error counts as "not
// there" instead of throwing past the CliResult.
CliResult<quarrix::Index> open_existing_index(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return Err{
            failure(fmt::format("no index at '{}': the folder does not exist", folder.string()))};
    }
    if (!std::filesystem::exists(folder / quarrix::META_FILEPATH, error)) {
        return Err{failure(fmt::format("no index at '{}': the folder holds no {}", folder.string(),
                                       quarrix::META_FILEPATH))};
    }
    quarrix::Result<quarrix::Index> index = quarrix::Index::open_in_dir(folder);
    if (!index) {
        return Err{failure(fmt::format("cannot open the index at '{}': {}", folder.string(),
                                       index.error().display()))};
    }
    return std::move(*index);
}

// Takes the writer by value and uses it up, so nothing can be written through it afterwards. When
// both the command and the merges failed, the command's own error is the one returned: a failed
// commit is reported as such even if a merge thread failed too.
CliResult<void> finish_writing(quarrix::IndexWriter writer, CliResult<void> outcome) {
    // The wait comes before the look at the outcome, so that merges are waited for on the failure
    // path as well.
    quarrix::Result<void> merged = std::move(writer).wait_merging_threads();
    if (!outcome) {
        return outcome;
    }
    if (!merged) {
        return Err{failure(fmt::format("the index writer failed while merges ended: {}",
                                       merged.error().display()))};
    }
    return {};
}

// The field and the value are checked before the writer is opened, so a mistyped argument fails
// without taking the lock. With three live documents of which two hold the term, the counts are 3
// and 1 and the output is {"deleted":2}; a term found in no document gives 0 and is no error.
CliResult<void> run_delete(const DeleteArgs& args, std::ostream& out) {
    const quarrix::Index index = QX_TRY(open_existing_index(args.index));
    const quarrix::Schema& schema = index.schema();
    const std::optional<quarrix::Field> field = schema.get_field(args.field);
    if (!field) {
        return Err{failure(fmt::format("unknown field {}", quarrix::debug_str(args.field)))};
    }
    if (!schema.get_field_entry(*field).is_indexed()) {
        return Err{failure(fmt::format("field {} is not indexed: no term of it can be deleted",
                                       quarrix::debug_str(args.field)))};
    }
    quarrix::Result<quarrix::Term, std::string> term = term_from_text(schema, *field, args.value);
    if (!term) {
        return Err{failure(term.error())};
    }
    quarrix::IndexWriter writer = QX_TRY(open_writer(index, args.index));
    // QX_TRY and the error returns inside leave this lambda, not run_delete, so a failure after
    // the writer is open still passes through finish_writing. Code moved out of the lambda would
    // lose that.
    CliResult<void> deleted = [&]() -> CliResult<void> {
        // Taken under the writer lock, so no other commit falls between the two counts.
        const uint64_t before = live_documents(QX_TRY(committed_segments(index, args.index)));
        writer.delete_term(std::move(*term));
        if (quarrix::Result<quarrix::Opstamp> committed = writer.commit(); !committed) {
            return Err{failure(
                fmt::format("the commit of the delete failed: {}", committed.error().display()))};
        }
        // Must follow the commit, which is what makes the delete visible in the segment list. This
        // writer adds no documents and the lock keeps other writers out, so the count cannot grow
        // and the unsigned subtraction below does not wrap.
        const uint64_t after = live_documents(QX_TRY(committed_segments(index, args.index)));
        out << Json{{"deleted", before - after}}.dump() << '\n';
        return {};
    }();
    return finish_writing(std::move(writer), std::move(deleted));
}

// An index without segments prints 0 merged segments and a null segment. Two or more segments are
// merged into one, and a single segment is merged only when it has deletes, which then prints a
// count of 1. As in run_delete, the lambda sends early returns through finish_writing.
CliResult<void> run_merge(const MergeArgs& args, std::ostream& out) {
    const quarrix::Index index = QX_TRY(open_existing_index(args.index));
    quarrix::IndexWriter writer = QX_TRY(open_writer(index, args.index));
    CliResult<void> merged_all = [&]() -> CliResult<void> {
        // Only the ids are kept: a description held here would keep its files through the
        // collection that follows the merge.
        std::vector<quarrix::SegmentId> ids;
        // Decides the outcome only when there is exactly one segment; with more, the merge runs
        // either way.
        bool has_deletes = false;
        {
            // The enclosing block ends the life of these descriptions before the merge starts.
            const std::vector<quarrix::SegmentMeta> segments =
                QX_TRY(committed_segments(index, args.index));
            for (const quarrix::SegmentMeta& segment : segments) {
                ids.push_back(segment.id());
                has_deletes = has_deletes || segment.has_deletes();
            }
        }
        // Both keys are set here because ordered_json prints them in the order of insertion; the
        // later assignments replace values in place and keep that order.
        Json result = {{"merged_segments", 0}, {"segment", nullptr}};
        // One segment without deletes is already what a merge would give.
        if (ids.size() == 1 && !has_deletes) {
            result["segment"] = ids.front().uuid_string();
        } else if (!ids.empty()) {
            // Read before the ids are moved into the merge, since both the error message and the
            // result need it.
            const size_t count = ids.size();
            quarrix::Result<quarrix::TaskResult<quarrix::SegmentMeta>> started =
                writer.merge(std::move(ids));
            // A merge that could not start and one that failed while running end up in the same
            // Result, so one check below reports both.
            quarrix::Result<quarrix::SegmentMeta> merged =
                started ? std::move(*started).wait() : Err{std::move(started.error())};
            if (!merged) {
                return Err{failure(fmt::format("the merge of {} segments failed: {}", count,
                                               merged.error().display()))};
            }
            result["merged_segments"] = count;
            // A merge of segments whose documents are all deleted leaves no segment at all.
            if (merged->num_docs() > 0) {
                result["segment"] = merged->id().uuid_string();
            }
        }
        out << result.dump() << '\n';
        return {};
    }();
    return finish_writing(std::move(writer), std::move(merged_all));
}

// Opens no writer and so does not need the writer lock.
CliResult<void> run_stats(const StatsArgs& args, std::ostream& out) {
    const quarrix::Index index = QX_TRY(open_existing_index(args.index));
    const std::vector<quarrix::SegmentMeta> segments =
        QX_TRY(committed_segments(index, args.index));
    Json listed = Json::array();
    for (const quarrix::SegmentMeta& segment : segments) {
        Json files = Json::object();
        // The list names a .del file even for a segment without deletes: only what exists.
        for (const std::string& name : segment.list_files()) {
            std::error_code error;
            // The error_code overload reports a missing file through the error instead of
            // throwing, and such a name is then left out of the object.
            const uintmax_t size = std::filesystem::file_size(args.index / name, error);
            if (!error) {
                files[name] = size;
            }
        }
        listed.push_back(Json{{"id", segment.id().uuid_string()},
                              {"max_doc", segment.max_doc()},
                              {"num_deleted_docs", segment.num_deleted_docs()},
                              {"files", std::move(files)}});
    }
    out << Json{{"num_docs", live_documents(segments)}, {"segments", std::move(listed)}}.dump()
        << '\n';
    return {};
}

}  // namespace quarrix_cli
