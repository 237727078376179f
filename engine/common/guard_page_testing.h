// For tests of readers of untrusted bytes: a copy of the bytes placed flush against an
// inaccessible page, so that any read past either end faults instead of passing unnoticed.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/common/owned_bytes.h"

namespace quarrix {

// Against the page after the bytes, or (against_end false) the page before them.
inline OwnedBytes guarded_bytes(const std::vector<uint8_t>& bytes, bool against_end) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t data_pages = (bytes.size() + page - 1) / page;
    const size_t total = (data_pages + 2) * page;
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base, MAP_FAILED);
    uint8_t* start = static_cast<uint8_t*>(base);
    EXPECT_EQ(mprotect(start, page, PROT_NONE), 0);
    EXPECT_EQ(mprotect(start + (data_pages + 1) * page, page, PROT_NONE), 0);
    uint8_t* data = start + page + (against_end ? data_pages * page - bytes.size() : 0);
    if (!bytes.empty()) {
        // An empty vector's data() may be null, which memcpy must not be given even for 0.
        std::memcpy(data, bytes.data(), bytes.size());
    }
    std::shared_ptr<const void> owner(
        base, [total](const void* p) { munmap(const_cast<void*>(p), total); });
    return OwnedBytes::from_owner(std::move(owner), std::span<const uint8_t>(data, bytes.size()));
}

}  // namespace quarrix
