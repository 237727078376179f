// Zero-filled memory straight from the kernel for the buffers of a segment being built: its
// pages cost nothing until they are touched, and they go back to the system the moment the
// buffer is dropped, instead of staying in the allocator's free lists where the next segment
// of another thread cannot use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace quarrix {

// Move-only owner of one anonymous private mapping.
class AnonymousPages {
  public:
    // `len` bytes reading as zeros; a mapping the kernel refuses stops the thread.
    explicit AnonymousPages(size_t len);
    AnonymousPages(AnonymousPages&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), len_(std::exchange(other.len_, 0)) {}
    AnonymousPages& operator=(AnonymousPages&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(len_, other.len_);
        return *this;
    }
    AnonymousPages(const AnonymousPages&) = delete;
    AnonymousPages& operator=(const AnonymousPages&) = delete;
    ~AnonymousPages();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return len_; }

  private:
    uint8_t* data_;
    size_t len_;
};

}  // namespace quarrix
