/*
 * Uses glibc's malloc_trim to return free memory; with other C libraries the call does nothing.
 */
#include "engine/indexer/free_heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quarrix {

void release_free_heap() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace quarrix
