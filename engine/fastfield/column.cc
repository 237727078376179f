/*
 * Serves a column's values by position and in passes: AccessValues walks a FastFieldDataAccess
 * from position 0 upward, and collect_values drains a pass into memory.
 */
#include "engine/fastfield/column.h"

#include <fmt/format.h>

#include "engine/common/panic.h"

namespace quarrix {

uint64_t SpanDataAccess::get_val(uint64_t position) const {
    QX_CHECK(position < values_.size(),
             fmt::format("fast field value {} asked of a column of {}", position, values_.size()));
    return values_[position];
}

size_t AccessValues::next_batch(std::span<uint64_t> out) {
    size_t n = 0;
    // With five values and room for four, successive calls return 4, 1 and then 0.
    while (n < out.size() && next_ < num_vals_) {
        out[n++] = access_.get_val(next_++);
    }
    return n;
}

std::vector<uint64_t> collect_values(ColumnValues& values) {
    std::vector<uint64_t> all;
    for_each_value(values, [&](uint64_t value) { all.push_back(value); });
    return all;
}

}  // namespace quarrix
