// Shared read-only byte views: OwnedBytes keeps the bytes' owner (a memory map, a heap
// buffer) alive; FileSlice is a window on a shared file handle. Neither ever copies.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/io_error.h"
#include "engine/common/result.h"

namespace quarrix {

class OwnedBytes {
  public:
    // An empty view.
    OwnedBytes() = default;

    static OwnedBytes empty() { return OwnedBytes(); }
    static OwnedBytes from_vec(std::vector<uint8_t> bytes);
    static OwnedBytes from_string(std::string_view text);
    // A view of `bytes`, which `owner` keeps alive.
    static OwnedBytes from_owner(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes);

    std::span<const uint8_t> as_slice() const { return {data_, len_}; }
    const uint8_t* data() const { return data_; }
    size_t len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    uint8_t operator[](size_t i) const { return data_[i]; }

    // Bytes [from, to) of this view on the same owner; from ≤ to ≤ len or the thread stops.
    OwnedBytes slice(size_t from, size_t to) const;
    // ([0, at), [at, len)); at ≤ len or the thread stops.
    std::pair<OwnedBytes, OwnedBytes> split(size_t at) const;
    // Drops the first n bytes from this view (n ≤ len).
    void advance(size_t n);

    // "OwnedBytes([1, 2, 3], len=3)": the first bytes, at most 10 of them.
    std::string debug() const;

  private:
    std::shared_ptr<const void> owner_;
    const uint8_t* data_ = nullptr;
    size_t len_ = 0;
};

// A readable file, shared by every reader; immutable and safe across threads.
class FileHandle {
  public:
    virtual ~FileHandle() = default;
    virtual uint64_t len() const = 0;
    bool is_empty() const { return len() == 0; }
    virtual std::string debug() const = 0;
    // The bytes [from, to) of the file.
    virtual Result<OwnedBytes, IoError> read_bytes(uint64_t from, uint64_t to) const = 0;
};

// OwnedBytes as a file handle: reading a range takes a sub-view; it never fails.
class BytesFileHandle final : public FileHandle {
  public:
    explicit BytesFileHandle(OwnedBytes bytes) : bytes_(std::move(bytes)) {}
    uint64_t len() const override { return bytes_.len(); }
    std::string debug() const override { return bytes_.debug(); }
    Result<OwnedBytes, IoError> read_bytes(uint64_t from, uint64_t to) const override {
        return bytes_.slice(from, to);
    }
    const OwnedBytes& bytes() const { return bytes_; }

  private:
    OwnedBytes bytes_;
};

class FileSlice final : public FileHandle {
  public:
    // The empty slice, for optional files that are absent.
    FileSlice();
    // The whole handle.
    explicit FileSlice(std::shared_ptr<const FileHandle> handle);
    static FileSlice empty() { return FileSlice(); }
    static FileSlice from_bytes(OwnedBytes bytes);
    static FileSlice from_vec(std::vector<uint8_t> bytes);

    uint64_t len() const override { return end_ > start_ ? end_ - start_ : 0; }
    std::string debug() const override;
    Result<OwnedBytes, IoError> read_bytes(uint64_t from, uint64_t to) const override {
        return read_bytes_slice(from, to);
    }

    // [start + from, start + to) of the same handle; to ≤ len or the thread stops with
    // "assertion failed: byte_range.end <= self.len()".
    FileSlice slice(uint64_t from, uint64_t to) const;
    FileSlice slice_from(uint64_t offset) const { return slice(offset, len()); }
    FileSlice slice_to(uint64_t offset) const { return slice(0, offset); }
    std::pair<FileSlice, FileSlice> split(uint64_t left_len) const;
    std::pair<FileSlice, FileSlice> split_from_end(uint64_t right_len) const;

    // The whole slice's bytes; a handle's I/O error is returned as is.
    Result<OwnedBytes, IoError> read_bytes() const;
    // The bytes of a sub-range; an end past the slice stops the thread.
    Result<OwnedBytes, IoError> read_bytes_slice(uint64_t from, uint64_t to) const;

    const std::shared_ptr<const FileHandle>& handle() const { return handle_; }

  private:
    FileSlice(std::shared_ptr<const FileHandle> handle, uint64_t start, uint64_t end)
        : handle_(std::move(handle)), start_(start), end_(end) {}

    std::shared_ptr<const FileHandle> handle_;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
};

}  // namespace quarrix
