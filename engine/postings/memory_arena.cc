#include "engine/postings/memory_arena.h"

#include "engine/common/panic.h"

namespace quarrix {

MemoryArena::MemoryArena() {
    add_page();
}

void MemoryArena::add_page() {
    QX_CHECK(pages_.size() < MAX_PAGES, "memory arena is full: a 32-bit address reaches 4 GiB");
    // A mapped page reads as zeros; it is only counted resident as it fills.
    pages_.emplace_back(PAGE_SIZE);
    last_page_len_ = 0;
}

Addr MemoryArena::allocate_space(size_t len) {
    QX_CHECK(len <= PAGE_SIZE, "Allocation of more than a memory arena page requested");
    if (last_page_len_ + len > PAGE_SIZE) {
        add_page();
    }
    const size_t start = last_page_len_;
    last_page_len_ += len;
    return static_cast<Addr>(((pages_.size() - 1) << PAGE_NUM_BITS) | start);
}

}  // namespace quarrix
