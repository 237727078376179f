/*
 * Packs sub-files back to back and finds them again through a table at the end. On the way out,
 * for_field_with_idx notes the position at which each sub-file begins while the caller streams the
 * bytes, and close turns those positions into the table. On the way in, open works backwards from
 * the last four bytes to the table, checks it and derives a byte range per address, which
 * open_read_with_idx then looks up. No end offset is stored: it follows from the next start.
 */
#include "engine/directory/composite_file.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/common/binary_serializable.h"
#include "engine/common/panic.h"
#include "engine/common/vint.h"

namespace quarrix {

namespace {

// Width of the length that ends the body; it must match the uint32_t that close serializes there.
constexpr uint64_t TABLE_LEN_BYTES = 4;

IoError corrupted_table(std::string_view why) {
    return IoError(IoErrorKind::InvalidData, fmt::format("Composite file corrupted: {}.", why));
}

}  // namespace

CompositeWrite::CompositeWrite(std::unique_ptr<TerminatingWrite> writer)
    : writer_(std::move(writer)) {}

CompositeWriter& CompositeWrite::for_field_with_idx(uint32_t field, size_t idx) {
    const SubFileAddress address{field, idx};
    const bool started = std::any_of(starts_.begin(), starts_.end(),
                                     [&](const auto& start) { return start.second == address; });
    QX_CHECK(!started, "assertion failed: !self.offsets.contains_key(&file_addr)");
    // The position is taken before the caller writes anything, so it also marks the end of the
    // sub-file before.
    starts_.emplace_back(writer_.written_bytes(), address);
    return writer_;
}

Result<void, IoError> CompositeWrite::close() && {
    const uint64_t table_start = writer_.written_bytes();
    // Offsets never decrease in start order, so a stable sort by offset is the start order
    // itself. Two sub-files share an offset only when the earlier ones are empty; ordering
    // them by (field, idx) instead would hand the bytes of the last one to whichever address
    // sorts last.
    std::stable_sort(starts_.begin(), starts_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    VecWriter table;
    QX_TRY(write_vint(starts_.size(), table));
    uint64_t previous = 0;
    // Sub-files of 3, 0 and 5 bytes start at 0, 3 and 3 and are stored as the differences 0, 3 and
    // 0.
    for (const auto& [offset, address] : starts_) {
        QX_TRY(write_vint(offset - previous, table));
        QX_TRY(serialize(address.field, table));
        QX_TRY(write_vint(address.idx, table));
        previous = offset;
    }
    QX_TRY(writer_.write_all(table.bytes()));
    // The length is worked out before its own four bytes are written, so it leaves them out.
    QX_TRY(serialize(static_cast<uint32_t>(writer_.written_bytes() - table_start), writer_));
    QX_TRY(writer_.flush());
    return writer_.terminate_ref();
}

Result<CompositeFile, IoError> CompositeFile::open(const FileSlice& body) {
    const uint64_t len = body.len();
    // Without this check the unsigned subtraction below would wrap for a short body.
    if (len < TABLE_LEN_BYTES) {
        return Err{corrupted_table(fmt::format("{} bytes cannot hold a table length", len))};
    }
    const OwnedBytes table_len_bytes = QX_TRY(body.read_bytes_slice(len - TABLE_LEN_BYTES, len));
    Bytes cursor = table_len_bytes.as_slice();
    const uint64_t table_len = QX_TRY(deserialize<uint32_t>(cursor));
    if (table_len > len - TABLE_LEN_BYTES) {
        return Err{corrupted_table(
            fmt::format("a table of {} bytes does not fit in {} bytes", table_len, len))};
    }
    const uint64_t table_start = len - TABLE_LEN_BYTES - table_len;
    const OwnedBytes table = QX_TRY(body.read_bytes_slice(table_start, len - TABLE_LEN_BYTES));
    Bytes entries = table.as_slice();

    const uint64_t count = QX_TRY(read_vint(entries));
    std::vector<std::pair<uint64_t, SubFileAddress>> starts;
    uint64_t offset = 0;
    // No space is reserved from the count, which is still unchecked here; one that is too high
    // ends in a read error once the entries run out.
    for (uint64_t i = 0; i < count; ++i) {
        offset += QX_TRY(read_vint(entries));
        const uint32_t field = QX_TRY(deserialize<uint32_t>(entries));
        const uint64_t idx = QX_TRY(read_vint(entries));
        starts.emplace_back(offset, SubFileAddress{field, static_cast<size_t>(idx)});
    }
    // The writer leaves none of these, so each is damage to the table that would otherwise
    // shift or drop sub-files without a sign.
    if (!entries.empty()) {
        return Err{corrupted_table(
            fmt::format("{} bytes follow the last of {} entries", entries.size(), count))};
    }
    // With no entries the table itself must begin at 0, so stray bytes ahead of an empty table are
    // refused too.
    const uint64_t first_start = starts.empty() ? table_start : starts.front().first;
    if (first_start != 0) {
        return Err{corrupted_table(fmt::format("the first sub-file starts at {}", first_start))};
    }
    std::map<SubFileAddress, std::pair<uint64_t, uint64_t>> ranges;
    for (size_t i = 0; i < starts.size(); ++i) {
        const uint64_t end = i + 1 < starts.size() ? starts[i + 1].first : table_start;
        // Also catches an offset sum that wrapped past 2^64, since it comes out below the start
        // before it.
        if (starts[i].first > end) {
            return Err{corrupted_table("sub-file offsets run past the table")};
        }
        if (!ranges.emplace(starts[i].second, std::pair{starts[i].first, end}).second) {
            return Err{corrupted_table(fmt::format("field {} idx {} is listed twice",
                                                   starts[i].second.field, starts[i].second.idx))};
        }
    }
    return CompositeFile(body.slice_to(table_start), std::move(ranges));
}

std::optional<FileSlice> CompositeFile::open_read_with_idx(uint32_t field, size_t idx) const {
    const auto found = ranges_.find(SubFileAddress{field, idx});
    if (found == ranges_.end()) {
        return std::nullopt;
    }
    return data_.slice(found->second.first, found->second.second);
}

}  // namespace quarrix
