// Composite files pack several independent sub-files, one per (field, idx), into one file
// with a table at the end; the file footer follows the table:
//
//   | sub-file bytes ... | count: VInt | entries | table length: u32 LE | (file footer) |
//   entry: start offset minus the previous entry's (VInt) | field: u32 LE | idx: VInt
//
// Entries are in ascending start-offset order; a sub-file runs to the next entry's start,
// the last one to the table. The table length counts the count and the entries.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"

namespace quarrix {

struct SubFileAddress {
    // The schema field id.
    uint32_t field = 0;
    // Tells apart several sub-files of one field; 0 for most files.
    size_t idx = 0;

    friend auto operator<=>(const SubFileAddress&, const SubFileAddress&) = default;
};

// The writer that each sub-file's bytes go through; it counts them, which is how the table
// learns where every sub-file starts.
using CompositeWriter = CountingWriter<std::unique_ptr<TerminatingWrite>>;

// Filled one sub-file after another, then consumed by close. Used by one thread at a time.
class CompositeWrite {
  public:
    // Over the file's writer, in practice the managed directory's WriteHandle.
    explicit CompositeWrite(std::unique_ptr<TerminatingWrite> writer);

    // Starts the sub-file of (field, idx) at the current position and hands back the writer
    // its bytes go into. Starting an address twice stops the thread.
    CompositeWriter& for_field_with_idx(uint32_t field, size_t idx);
    CompositeWriter& for_field(uint32_t field) { return for_field_with_idx(field, 0); }

    // Writes the table and terminates the file (for a managed file, appending the footer).
    // On an error the file is incomplete.
    Result<void, IoError> close() &&;

  private:
    CompositeWriter writer_;
    // In the order the sub-files were started, which settles ties between equal offsets.
    std::vector<std::pair<uint64_t, SubFileAddress>> starts_;
};

// An opened composite file; immutable. Its slices share the file's handle and outlive it.
class CompositeFile {
  public:
    // `body` is the file without its footer. Only the table is read. Bytes left after the
    // last entry, a first sub-file not at offset 0 and an address listed twice are damage.
    static Result<CompositeFile, IoError> open(const FileSlice& body);
    // A file without sub-files, standing in for an optional file that is absent.
    static CompositeFile empty() { return CompositeFile(FileSlice::empty(), {}); }

    // Nothing when the file holds no such sub-file.
    std::optional<FileSlice> open_read_with_idx(uint32_t field, size_t idx) const;
    std::optional<FileSlice> open_read(uint32_t field) const {
        return open_read_with_idx(field, 0);
    }

    // Every sub-file with its byte range in the data, in address order.
    const std::map<SubFileAddress, std::pair<uint64_t, uint64_t>>& ranges() const {
        return ranges_;
    }

  private:
    CompositeFile(FileSlice data, std::map<SubFileAddress, std::pair<uint64_t, uint64_t>> ranges)
        : data_(std::move(data)), ranges_(std::move(ranges)) {}

    // The body up to the table; ranges are offsets into it.
    FileSlice data_;
    std::map<SubFileAddress, std::pair<uint64_t, uint64_t>> ranges_;
};

}  // namespace quarrix
