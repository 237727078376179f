// Hands the allocator's free memory back to the system after a large segment is written or
// merged. Every indexing and merge thread allocates from an arena of its own, and memory one
// thread freed stays resident in its arena, out of reach of the others: without this, a bulk
// build keeps the peak of every thread's transients resident on top of the live buffers.
#pragma once

namespace quarrix {

// Costs a walk of the allocator's free lists (about a millisecond); meant for the end of a
// budget-sized segment or of a merge, not for every small commit.
void release_free_heap();

}  // namespace quarrix
