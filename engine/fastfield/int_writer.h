// The in-memory column of one single-valued fast field while its segment is built: one u64 per
// document, kept compressed.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/common/blocked_bitpacker.h"
#include "engine/common/io_error.h"
#include "engine/common/result.h"
#include "engine/fastfield/column.h"
#include "engine/fastfield/writer_types.h"
#include "engine/schema/field.h"

namespace quarrix {

class CompositeFastFieldSerializer;

class IntFastFieldWriter {
  public:
    // `missing_value` is stored for a document without a value: 0 for u64 fields, the mapped
    // zero 2^63 for i64, f64 and date fields.
    IntFastFieldWriter(Field field, uint64_t missing_value)
        : field_(field), missing_value_(missing_value) {}

    Field field() const { return field_; }
    uint64_t missing_value() const { return missing_value_; }

    // The next document's value.
    void add_val(uint64_t value);
    uint64_t val_count() const { return val_count_; }
    // Value of document `doc` in order of addition.
    uint64_t get(DocId doc) const { return values_.get(doc); }
    const BlockedBitpacker& values() const { return values_; }
    // Smallest and largest value added (missing values included), or (0, 0) when none was.
    FastFieldValueStats stats() const;
    size_t mem_usage() const { return values_.mem_usage(); }

    // Sub-file (field, 0) through the codec choice, documents in the mapping's new order when
    // one is given.
    Result<void, IoError> serialize(CompositeFastFieldSerializer& serializer,
                                    std::optional<NewToOldDocIds> new_to_old) const;

  private:
    Field field_;
    uint64_t missing_value_;
    BlockedBitpacker values_;
    uint64_t val_count_ = 0;
    uint64_t val_min_ = ~uint64_t{0};
    uint64_t val_max_ = 0;
};

// The codecs' random access to a writer's column in the order it is written: position i is
// document i, or with a mapping the old document that the mapping puts at new id i.
class WriterFastFieldAccessProvider final : public FastFieldDataAccess {
  public:
    WriterFastFieldAccessProvider(const IntFastFieldWriter& writer,
                                  std::optional<NewToOldDocIds> new_to_old)
        : writer_(writer), new_to_old_(new_to_old) {}

    uint64_t get_val(uint64_t position) const override;

  private:
    const IntFastFieldWriter& writer_;
    std::optional<NewToOldDocIds> new_to_old_;
};

}  // namespace quarrix
