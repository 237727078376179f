/*
 * Cuts views and file windows out of shared storage by adjusting offsets. An OwnedBytes pairs a
 * shared owner with a pointer and a length, so a view cut from it keeps the storage alive by
 * itself. A FileSlice pairs a shared handle with a start and an end, and yields bytes only when a
 * read passes absolute offsets to that handle. In-memory data joins the two through
 * BytesFileHandle, whose reads are OwnedBytes slices.
 */
#include "engine/common/owned_bytes.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/common/debug_fmt.h"
#include "engine/common/lazy.h"
#include "engine/common/panic.h"

namespace quarrix {

OwnedBytes OwnedBytes::from_vec(std::vector<uint8_t> bytes) {
    auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // `owner` is copied, not moved: the other argument reads through it, and the order in which
    // arguments are evaluated is unspecified.
    return from_owner(owner, std::span<const uint8_t>(owner->data(), owner->size()));
}

OwnedBytes OwnedBytes::from_string(std::string_view text) {
    return from_vec(std::vector<uint8_t>(text.begin(), text.end()));
}

OwnedBytes OwnedBytes::from_owner(std::shared_ptr<const void> owner,
                                  std::span<const uint8_t> bytes) {
    OwnedBytes view;
    view.owner_ = std::move(owner);
    view.data_ = bytes.data();
    view.len_ = bytes.size();
    return view;
}

OwnedBytes OwnedBytes::slice(size_t from, size_t to) const {
    // Together the two tests bound `from` as well and keep to - from from wrapping; from == to ==
    // len_ gives an empty view.
    QX_CHECK(from <= to && to <= len_,
             fmt::format("OwnedBytes::slice out of range ({}..{} of {})", from, to, len_));
    OwnedBytes view;
    view.owner_ = owner_;
    view.data_ = data_ + from;
    view.len_ = to - from;
    return view;
}

std::pair<OwnedBytes, OwnedBytes> OwnedBytes::split(size_t at) const {
    QX_CHECK(at <= len_, fmt::format("OwnedBytes::split out of range ({} > {})", at, len_));
    return {slice(0, at), slice(at, len_)};
}

void OwnedBytes::advance(size_t n) {
    QX_CHECK(n <= len_, fmt::format("OwnedBytes::advance out of range ({} > {})", n, len_));
    data_ += n;
    len_ -= n;
}

std::string OwnedBytes::debug() const {
    // Only the listing is capped: 12 bytes print ten numbers, then len=12.
    const size_t shown = std::min<size_t>(len_, 10);
    return fmt::format("OwnedBytes({}, len={})", debug_bytes(as_slice().first(shown)), len_);
}

namespace {

// Never destroyed: merge threads that outlive main (nobody waits for them) still build
// empty slices while the exit handlers run.
constinit Lazy<std::shared_ptr<const FileHandle>> EMPTY_HANDLE{[] {
    return std::shared_ptr<const FileHandle>(std::make_shared<const BytesFileHandle>(OwnedBytes()));
}};

}  // namespace

FileSlice::FileSlice() : FileSlice(*EMPTY_HANDLE) {}

FileSlice::FileSlice(std::shared_ptr<const FileHandle> handle)
    : handle_(std::move(handle)), start_(0), end_(handle_->len()) {}

FileSlice FileSlice::from_bytes(OwnedBytes bytes) {
    return FileSlice(std::make_shared<const BytesFileHandle>(std::move(bytes)));
}

FileSlice FileSlice::from_vec(std::vector<uint8_t> bytes) {
    return from_bytes(OwnedBytes::from_vec(std::move(bytes)));
}

std::string FileSlice::debug() const {
    return fmt::format("FileSlice({}, {}..{})", handle_->debug(), start_, end_);
}

FileSlice FileSlice::slice(uint64_t from, uint64_t to) const {
    QX_CHECK(to <= len(), "assertion failed: byte_range.end <= self.len()");
    // slice_from with an offset past the end passes the first check and stops here.
    QX_CHECK(from <= to, "assertion failed: byte_range.start <= byte_range.end");
    // Offsets are relative to this slice: 1..3 of a slice at 2..8 becomes 3..5 of the handle.
    return FileSlice(handle_, start_ + from, start_ + to);
}

std::pair<FileSlice, FileSlice> FileSlice::split(uint64_t left_len) const {
    return {slice_to(left_len), slice_from(left_len)};
}

std::pair<FileSlice, FileSlice> FileSlice::split_from_end(uint64_t right_len) const {
    // Must come before the unsigned subtraction, which would wrap. With length 6 and right_len 2
    // the split falls at 4.
    QX_CHECK(right_len <= len(), "assertion failed: byte_range.end <= self.len()");
    return split(len() - right_len);
}

Result<OwnedBytes, IoError> FileSlice::read_bytes() const {
    return handle_->read_bytes(start_, end_);
}

Result<OwnedBytes, IoError> FileSlice::read_bytes_slice(uint64_t from, uint64_t to) const {
    QX_CHECK(to <= len(), fmt::format("end of requested range exceeds the fileslice length "
                                      "({} > {})",
                                      to, len()));
    return handle_->read_bytes(start_ + from, start_ + to);
}

}  // namespace quarrix
