// The size of the term table a new segment starts with, chosen from the indexing worker's
// memory budget.
#pragma once

#include <cstddef>

#include "engine/core/error.h"

namespace quarrix {

// The largest 2^k buckets, k in 10 … 19, whose 16 bytes each take less than a third of the
// budget. InvalidArgument "per thread memory budget (={budget}) is too small. Raise the memory
// budget or lower the number of threads." when even 2^10 does not fit (a budget of 49154 or
// less).
Result<size_t> compute_initial_table_size(size_t per_thread_memory_budget);

}  // namespace quarrix
