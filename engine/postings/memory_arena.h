// Page arena of a segment being built: 1 MiB zero-filled pages handed out front to back and
// never given back. An address packs the page id above bit 19 and the offset below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/postings/anonymous_pages.h"

namespace quarrix {

using Addr = uint32_t;

// No allocation ever starts here: the last byte of the last addressable page.
inline constexpr Addr NULL_ADDR = 0xFFFFFFFF;

class MemoryArena {
  public:
    static constexpr size_t PAGE_NUM_BITS = 20;
    static constexpr size_t PAGE_SIZE = size_t{1} << PAGE_NUM_BITS;
    // A 32-bit address reaches 4096 pages (4 GiB).
    static constexpr size_t MAX_PAGES = size_t{1} << (32 - PAGE_NUM_BITS);

    MemoryArena();
    MemoryArena(MemoryArena&&) = default;
    MemoryArena& operator=(MemoryArena&&) = default;

    // `len` contiguous bytes from the last page, or from a new page when they do not fit
    // there. More than a page, or more than MAX_PAGES pages, stops the thread.
    Addr allocate_space(size_t len);

    // Raw access: the caller stays within what it allocated at `addr`.
    uint8_t* ptr(Addr addr) { return pages_[addr >> PAGE_NUM_BITS].data() + offset(addr); }
    const uint8_t* ptr(Addr addr) const {
        return pages_[addr >> PAGE_NUM_BITS].data() + offset(addr);
    }
    std::span<const uint8_t> slice(Addr addr, size_t len) const { return {ptr(addr), len}; }

    // Plain records stored as their bytes, at any alignment.
    template <class T>
    T read(Addr addr) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, ptr(addr), sizeof(T));
        return value;
    }
    template <class T>
    void write(Addr addr, const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        std::memcpy(ptr(addr), &value, sizeof(T));
    }

    size_t num_pages() const { return pages_.size(); }
    size_t mem_usage() const { return PAGE_SIZE * pages_.size(); }
    // Bytes handed out: what is resident of pages that are only touched as they fill.
    size_t used_bytes() const { return PAGE_SIZE * (pages_.size() - 1) + last_page_len_; }

  private:
    static size_t offset(Addr addr) { return addr & (PAGE_SIZE - 1); }
    void add_page();

    std::vector<AnonymousPages> pages_;
    // Bytes handed out from the last page.
    size_t last_page_len_ = 0;
};

}  // namespace quarrix
