/*
 * Ties a private anonymous mapping to an object's lifetime: the constructor maps it and the
 * destructor unmaps it.
 */
#include "engine/postings/anonymous_pages.h"

#include <sys/mman.h>

#include "engine/common/panic.h"

namespace quarrix {

AnonymousPages::AnonymousPages(size_t len) : len_(len) {
    void* memory = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    QX_CHECK(memory != MAP_FAILED, "cannot map memory for a segment being built");
    data_ = static_cast<uint8_t*>(memory);
}

AnonymousPages::~AnonymousPages() {
    // A moved-from object holds null and owns no mapping.
    if (data_ != nullptr) {
        ::munmap(data_, len_);
    }
}

}  // namespace quarrix
