/*
 * Gathers a column value by value with running bounds, then offers it to the serializer as random
 * access plus two sequential passes, all read through one provider so that they agree on document
 * order.
 */
#include "engine/fastfield/int_writer.h"

#include <algorithm>

#include "engine/common/panic.h"
#include "engine/fastfield/serializer.h"

namespace quarrix {

void IntFastFieldWriter::add_val(uint64_t value) {
    values_.add(value);
    ++val_count_;
    val_min_ = std::min(val_min_, value);
    val_max_ = std::max(val_max_, value);
}

FastFieldValueStats IntFastFieldWriter::stats() const {
    // The bounds start crossed, at 2^64 − 1 and 0, and the first value uncrosses them, so this
    // holds only for an empty column.
    if (val_max_ < val_min_) {
        return FastFieldValueStats{0, 0, val_count_};
    }
    return FastFieldValueStats{val_min_, val_max_, val_count_};
}

Result<void, IoError> IntFastFieldWriter::serialize(
    CompositeFastFieldSerializer& serializer, std::optional<NewToOldDocIds> new_to_old) const {
    const FastFieldValueStats column_stats = stats();
    const WriterFastFieldAccessProvider access(*this, new_to_old);
    AccessValues values(access, column_stats.num_vals);
    AccessValues values_again(access, column_stats.num_vals);
    QX_TRY(serializer.create_auto_detect_u64_fast_field_with_idx(field_, column_stats, access,
                                                                 values, values_again, 0));
    return {};
}

uint64_t WriterFastFieldAccessProvider::get_val(uint64_t position) const {
    if (!new_to_old_) {
        return writer_.get(static_cast<DocId>(position));
    }
    // With the mapping {2, 0, 1}, position 0 reads old document 2.
    QX_CHECK(position < new_to_old_->size(), "fast field position beyond the document mapping");
    return writer_.get((*new_to_old_)[position]);
}

}  // namespace quarrix
