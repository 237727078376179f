/*
 * Tries power-of-two table sizes from the largest down, so the first that fits a third of the
 * budget is the biggest.
 */
#include "engine/indexer/table_size.h"

#include <fmt/format.h>

namespace quarrix {

namespace {

constexpr size_t BYTES_PER_BUCKET = 16;
constexpr int MIN_BITS = 10;
constexpr int MAX_BITS = 19;

}  // namespace

Result<size_t> compute_initial_table_size(size_t per_thread_memory_budget) {
    const size_t table_budget = per_thread_memory_budget / 3;
    for (int bits = MAX_BITS; bits >= MIN_BITS; --bits) {
        const size_t buckets = size_t{1} << bits;
        // The comparison is strict: 98306 / 3 is 32768, exactly the bytes of 2048 buckets, so 1024
        // is returned.
        if (BYTES_PER_BUCKET * buckets < table_budget) {
            return buckets;
        }
    }
    return Err{QuarrixError::invalid_argument(
        fmt::format("per thread memory budget (={}) is too small. Raise the memory budget or "
                    "lower the number of threads.",
                    per_thread_memory_budget))};
}

}  // namespace quarrix
